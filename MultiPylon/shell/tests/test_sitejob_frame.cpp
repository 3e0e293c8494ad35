// The main window with eight simulated programmers found by the real
// device manager and the demo flash project downloaded to them: Program on
// every panel with one failing socket, then the other operations, each
// showing what the chips really are.
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "shell/CDevMngShellDevices.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/COEMBase.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"
#include "support/SiteJobTestUtil.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace shelltest;

namespace {

// Runs seven operations on all panels and compares every colour and counter with the state of the
// simulated chip behind it. Two faults are planted first, so panels that showed success everywhere
// would fail the test. Each run goes through runAll, which opens an operation window, waits for
// its panels, clicks the start buttons and waits for the totals; checkColours then reads the
// panels through the shared view pointer. That pointer follows the open window and returns to the
// frame's own panels when the window closes. Program has to come first, because Verify depends on
// the socket it left unprogrammed.
const QColor kGreen(0x00, 0xB0, 0x50);
const QColor kRed(0xFF, 0x00, 0x00);

// A socket that must show red. Both numbers count from zero, so {2, 4} is site 3, socket 5.
struct Expected {
    int panel;
    int socket;
};

TEST(SiteJobFrame, EightSitesProgramThenEveryOperationShowsTheChips)
{
    App();
    DemoProjectFolder project("frame");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), project.path, "data"));
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};

    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(8), &error)) << error;
    {
        // The shell lives in an inner block, so the box count after the block also covers anything
        // its destruction brings up.
        SimulatedShell shell(sim);
        // Every job asks the adapters first, so the report knows whose results they are.
        shell.mng.m_cfg.ReportAutoSave = 1;
        ASSERT_TRUE(shell.Open(1400, 1000, 8));
        CMainFrame* frame = shell.frame.get();
        CSiteView* view = frame->SiteView();
        ASSERT_TRUE(shell.DownloadProject());
        // The panels show what the download told them before the operator starts.
        QTest::qWait(50);
        // qWaitFor keeps the event loop running between tries; a plain sleep would hold up the
        // posted updates it waits for.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int p = 0; p < 8; ++p)
                    if (!view->Site(p)->IsStartEnabled()) return false;
                return true;
            },
            10000 * kWaitScale));

        // Which simulated programmer each panel shows.
        std::vector<progsim::SimSite*> chips(8, nullptr);
        for (int p = 0; p < 8; ++p) {
            SITEINFO* rec = view->Site(p)->SiteInfo().record;
            ASSERT_NE(rec, nullptr);
            ASSERT_EQ(rec->dwProjDownloaded, 1u) << p;
            // Matched by serial number and not by index, so the test does not depend on the order
            // in which the sites were found.
            for (size_t s = 0; s < sim.SiteCount(); ++s)
                if (sim.Site(s).SerialNumber() == rec->strSN.str()) chips[size_t(p)] = &sim.Site(s);
            ASSERT_NE(chips[size_t(p)], nullptr);
        }
        // Site 3, socket 5 fails its programming once; site 6 holds an illegal chip in socket 2.
        progsim::SimFailure failure;
        // Index 4 is the fifth socket. Operation 66 is the number runAll expects on the panels for
        // Program, and the code is read back through ErrorCode(4) after that run.
        failure.socket = 4;
        failure.operation = 66;
        failure.code = 0x2074;
        failure.count = 1;
        chips[2]->FailOperation(failure);
        // Index 1 is expected green in the six operations before Illegal Check and turns red only
        // there.
        chips[5]->SetIllegalChip(1, true);

        // Each operation runs in its operation window, which holds the
        // panels until the next operation closes it.
        auto closeWindow = [&] {
            CDlgSiteCtl* open = frame->OperationWindow();
            // With no window open there is nothing to do, so runAll can call this before the first
            // operation too.
            if (!open) return;
            QTest::mouseClick(open->Button(2), Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));
            // view pointed at the closed window's panels and must be set back before it is used
            // again.
            view = frame->SiteView();
        };
        // Returns false when the window does not open, its panels do not get ready or the totals
        // do not arrive in time. Callers assert on it, since the colour checks mean nothing after
        // a run that did not finish.
        auto runAll = [&](UINT command, uint32_t operation) {
            closeWindow();
            SendMessage(frame, WM_COMMAND, command);
            // The window is looked up right after the command, so the command has to be handled
            // before SendMessage returns.
            CDlgSiteCtl* window = frame->OperationWindow();
            if (!window) return false;
            view = window->SiteView();
            if (!QTest::qWaitFor(
                    [&] {
                        // The panel count is tested before the loop, so Site(p) is not asked for a
                        // panel that has yet to be created.
                        if (window->IsWorkerBusy() || view->SiteCount() != 8) return false;
                        for (int p = 0; p < 8; ++p)
                            if (!view->Site(p)->IsStartEnabled()) return false;
                        return true;
                    },
                    30000 * kWaitScale))
                return false;
            for (int p = 0; p < 8; ++p) EXPECT_EQ(view->Site(p)->Operation(), operation);
            // All eight are clicked without a wait between them, so the jobs of the sites can
            // overlap.
            for (int p = 0; p < 8; ++p) QTest::mouseClick(view->Site(p)->findChild<QPushButton*>("1016"), Qt::LeftButton);
            const bool done = QTest::qWaitFor(
                [&] {
                    for (int p = 0; p < 8; ++p)
                        if (!view->Site(p)->IsStartEnabled() || view->Site(p)->FieldText(1074) != "8") return false;
                    return true;
                },
                60000 * kWaitScale);
            // Skipped when the run finished; after a timeout it reports the state of each panel,
            // to show which one hung.
            for (int p = 0; !done && p < 8; ++p)
                ADD_FAILURE() << p << ": " << view->Site(p)->StatusText().toStdString() << " total "
                              << view->Site(p)->FieldText(1074).toStdString() << " start "
                              << view->Site(p)->IsStartEnabled();
            return done;
        };
        // Sockets not listed in failed must be green, so an empty list demands 64 green sockets.
        auto checkColours = [&](const char* what, std::vector<Expected> failed) {
            SCOPED_TRACE(what);
            for (int p = 0; p < 8; ++p)
                for (int k = 0; k < 8; ++k) {
                    bool bad = false;
                    for (const Expected& e : failed) bad = bad || (e.panel == p && e.socket == k);
                    EXPECT_EQ(view->Site(p)->IndicatorColor(k), bad ? kRed : kGreen) << p << "/" << k;
                }
        };

        ASSERT_TRUE(runAll(32786, 66));   // Program
        checkColours("Program", {{2, 4}});
        for (int p = 0; p < 8; ++p) {
            SCOPED_TRACE(p);
            CDlgSite* panel = view->Site(p);
            EXPECT_EQ(panel->FieldText(1072), p == 2 ? "7" : "8");
            EXPECT_EQ(panel->FieldText(1073), p == 2 ? "1" : "0");
            EXPECT_EQ(panel->FieldText(1074), "8");
            // Seven good sockets of eight give 7 / 8 = 87.50%.
            EXPECT_EQ(panel->FieldText(1075), p == 2 ? "87.50%" : "100.00%");
            // The panel, the report and the programmer agree socket by socket.
            SiteReport r;
            ASSERT_TRUE(CReporter::GetInstance().GetSite(panel->SiteInfo().sn, r));
            EXPECT_EQ(QString::number(r.pass), panel->FieldText(1072));
            EXPECT_EQ(QString::number(r.fail), panel->FieldText(1073));
            for (int k = 0; k < 8; ++k) {
                uint32_t pass = 0, fail = 0;
                CReporter::GetSocketTotals(r, k, pass, fail);
                // After this single run each socket has exactly one result, so its pass and fail
                // counts are 1 and 0 or the reverse.
                const bool simFailed = chips[size_t(p)]->ErrorCode(k) != 0;
                EXPECT_EQ(fail, simFailed ? 1u : 0u) << k;
                EXPECT_EQ(pass, simFailed ? 0u : 1u) << k;
            }
        }
        EXPECT_EQ(chips[2]->ErrorCode(4), 0x2074);

        // Verify: the socket that failed programming holds no project.
        ASSERT_TRUE(runAll(32776, 67));
        checkColours("Verify", {{2, 4}});
        ASSERT_TRUE(runAll(32777, 61));   // Read
        // Socket 5 of site 3 is expected green from here on: its earlier failures do not carry
        // over into the colours of a new operation.
        checkColours("Read", {});
        ASSERT_TRUE(runAll(32780, 65));   // Erase
        checkColours("Erase", {});
        ASSERT_TRUE(runAll(32781, 53));   // Blank Check
        checkColours("Blank Check", {});
        ASSERT_TRUE(runAll(32778, 63));   // Secure
        checkColours("Secure", {});
        for (int k = 0; k < 8; ++k) EXPECT_TRUE(chips[0]->ChipSecured(k));
        ASSERT_TRUE(runAll(32782, 68));   // Illegal Check
        checkColours("Illegal Check", {{5, 1}});
        EXPECT_EQ(chips[5]->ErrorCode(1), 0x2072);
        // The one illegal chip counts as a failure like any other, so the yield is again 7 of 8.
        EXPECT_EQ(view->Site(5)->FieldText(1075), "87.50%");
        closeWindow();
        EXPECT_EQ(view->SiteCount(), 8);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
