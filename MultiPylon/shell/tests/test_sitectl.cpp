// The operation window over eight simulated programmers found by the real
// device manager: what it shows of the project and the countdown, the
// all-sites summary, the refusals while a panel works, the MES button, and
// the server-mode window that leaves the sites as they are.
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "common/RemoteOutput.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "project/OperationEntry.h"
#include "shell/CDevMngShellDevices.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/COEMBase.h"
#include "site/SitePorts.h"
#include "site/SiteMessages.h"
#include "site/ui/CDlgReporter.h"
#include "site/ui/CDlgRunStatus.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/LogCapture.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"
#include "support/SiteJobTestUtil.h"

#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace shelltest;

namespace {

class SiteCtl : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        project = std::make_unique<DemoProjectFolder>("sitectl");
        ASSERT_TRUE(project->Ok());
        ASSERT_FALSE(BinDir().empty());
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), project->path, "data"));
        InstallSitePorts(GDevMng(), GProjInfo());
        std::string error;
        ASSERT_TRUE(sim.Start(LoopbackSites(8), &error)) << error;
        shell = std::make_unique<SimulatedShell>(sim);
        ASSERT_TRUE(shell->Open(1200, 900, 8));
        frame = shell->frame.get();
        ASSERT_TRUE(shell->DownloadProject());
        log = std::make_unique<support::LogCapture>();
    }
    void TearDown() override
    {
        log.reset();
        MsgBoxRecorder boxes{IDOK};
        for (uint32_t op : {53u, 61u, 63u, 65u, 66u, 67u, 68u}) GDevMng().SetCountdown(op, 0, 0);
        if (frame) {
            if (CDlgSiteCtl* c = frame->OperationWindow()) c->done(0);
            frame->FreeDlgSiteCtrlForServer();
            QTest::qWait(20);
        }
        frame = nullptr;
        if (shell) shell->CloseFrame();
        SetServerMode(0);
        shell.reset();
    }
    // Opens the window of the operation and waits until its worker has set
    // the sites up and every panel takes a start.
    CDlgSiteCtl* Open(UINT command)
    {
        SendMessage(frame, WM_COMMAND, command);
        CDlgSiteCtl* c = frame->OperationWindow();
        if (!c) return nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                if (c->IsWorkerBusy() || c->SiteView()->SiteCount() != 8) return false;
                for (int p = 0; p < 8; ++p)
                    if (!c->SiteView()->Site(p)->IsStartEnabled()) return false;
                return true;
            },
            30000 * kWaitScale);
        return ready ? c : nullptr;
    }

    std::unique_ptr<DemoProjectFolder> project;
    progsim::Simulator sim;
    std::unique_ptr<SimulatedShell> shell;
    CMainFrame* frame = nullptr;
    // Made after the frame, whose log view takes the log over when it is made.
    std::unique_ptr<support::LogCapture> log;
};

TEST_F(SiteCtl, TheProgramWindowShowsTheProjectSequenceAndSummary)
{
    // The project's Program runs four steps.
    for (OperationEntry& e : GProjInfo().m_options.m_ops)
        if (e.id == GetMainSubOperation(66)) e.steps = {SUBOP_ERASE, SUBOP_BLANK, SUBOP_PROGRAM, SUBOP_VERIFY};
    MsgBoxRecorder boxes{IDOK};
    CDlgSiteCtl* c = Open(32786);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->windowTitle(), "Program Operation");
    // Eight panels are more than the screen holds: the window and its run
    // status window stay on the screen, the grid scrolls.
    const QRect screen = c->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(c->frameGeometry())) << c->frameGeometry().x() << "," << c->frameGeometry().y() << " " << c->frameGeometry().width() << "x" << c->frameGeometry().height() << " in " << screen.width() << "x" << screen.height();
    c->OnShowStatus();
    ASSERT_TRUE(c->RunStatus());
    EXPECT_TRUE(screen.contains(c->RunStatus()->frameGeometry())) << c->RunStatus()->frameGeometry().x() << "," << c->RunStatus()->frameGeometry().y() << " " << c->RunStatus()->frameGeometry().width() << "x" << c->RunStatus()->frameGeometry().height();
    c->OnShowStatus();
    // The panels moved into the window; the main grid is empty meanwhile.
    EXPECT_EQ(frame->SiteView()->SiteCount(), 0);
    for (int p = 0; p < 8; ++p) {
        CDlgSite* panel = c->SiteView()->Site(p);
        EXPECT_EQ(panel->Operation(), 66u);
        EXPECT_EQ(panel->SiteInfo().record->pDlg, panel->Host());
    }
    EXPECT_EQ(c->FieldText(1083), QString::fromUtf8(GProjInfo().m_chipData.m_chip.name.GetString()));
    EXPECT_TRUE(c->FieldText(1084).startsWith("0x"));
    EXPECT_TRUE(c->FieldText(1086).endsWith(".pyj"));

    const QList<QAction*> steps = c->SequenceMenu()->actions();
    ASSERT_EQ(steps.size(), 4);
    const char* names[] = {"Erase", "Blank Check", "Program", "Verify"};
    const uint32_t ids[] = {0, 60001, 60002, 60003};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i]->text(), names[i]);
        EXPECT_EQ(steps[i]->data().toUInt(), ids[i]);
        EXPECT_EQ(steps[i]->property("bitmap").toInt(), i == 3 ? 166 : 164);
    }
    EXPECT_EQ(c->FieldText(1077), "Disabled");
    EXPECT_TRUE(c->Button(1171)->isHidden());   // MESEn 0
    EXPECT_TRUE(c->Button(1026)->isHidden());

    // A job on two panels: the summary adds the sites up; a counter reset (lParam 0) logs nothing.
    for (size_t i = 0; i < 8; ++i)
        if (sim.Site(i).SerialNumber() == c->SiteView()->Site(0)->SiteInfo().sn.str()) sim.Site(i).FailSocket(1);
    for (int p : {0, 1}) QTest::mouseClick(c->SiteView()->Site(p)->findChild<QPushButton*>("1016"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->Has("All Sites Do Program: PassCnt=") && c->FieldText(1076) == "16"; },
                                30000 * kWaitScale));
    EXPECT_EQ(c->FieldText(1089), "15");
    EXPECT_EQ(c->FieldText(1090), "1");
    log->Clear();
    SendMessage(c, TMSG_UPDATESTATISTIC, 66, 0);
    EXPECT_FALSE(log->Has("All Sites Do"));
    SendMessage(c, TMSG_UPDATESTATISTIC, 66, 1);
    EXPECT_TRUE(log->Has("All Sites Do Program: PassCnt=15         FailCnt=1          Total=16        ", 1));

    // The countdown at its limit.
    EXPECT_EQ(boxes.Count(), 0u);
    GDevMng().SetCountdown(66, 5, 5);
    c->ShowCountdown();
    EXPECT_EQ(c->FieldText(1077), "5/5");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], CDlgSiteCtl::kCountdownDone);
    EXPECT_TRUE(log->Has(CDlgSiteCtl::kCountdownDone, 1));

    // Exit brings the panels back to the main grid.
    QTest::mouseClick(c->Button(2), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->SiteView()->SiteCount() == 8; }, 5000 * kWaitScale));
    for (int p = 0; p < 8; ++p) {
        CDlgSite* panel = frame->SiteView()->Site(p);
        EXPECT_EQ(panel->SiteInfo().record->pDlg, panel->Host());
    }
}

TEST_F(SiteCtl, AWorkingPanelRefusesExitSettingAndReporter)
{
    MsgBoxRecorder boxes{IDOK};
    CDlgSiteCtl* c = Open(32780);   // Erase
    ASSERT_TRUE(c);
    EXPECT_EQ(c->windowTitle(), "Erase Operation");
    CDlgSite* panel = c->SiteView()->Site(3);
    panel->EnableOperation(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsStartEnabled(); }, 5000 * kWaitScale));
    EXPECT_FALSE(c->OnExit());
    c->OnMenuCommand(CDlgSiteCtl::ID_RESET_COUNTER);
    c->OnMenuCommand(CDlgSiteCtl::ID_SET_COUNTDOWN);
    c->OnMenuCommand(CDlgSiteCtl::ID_REPORTER);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgSiteCtl::kBusyExit, CDlgSiteCtl::kBusySetting,
                                                       CDlgSiteCtl::kBusySetting, CDlgSiteCtl::kBusyReporter}));
    EXPECT_EQ(frame->OperationWindow(), c);
    panel->EnableOperation(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->IsStartEnabled(); }, 5000 * kWaitScale));
    // Once idle the reporter opens, but the statistics are not cleared from here.
    int clearEnabled = -1;
    {
        shelltest::ModalAnswerer answer([&](QWidget* top) {
            auto* reporter = dynamic_cast<CDlgReporter*>(top);
            if (!reporter) return false;
            clearEnabled = reporter->ClearButton()->isEnabled() ? 1 : 0;
            reporter->reject();
            return true;
        });
        c->OnMenuCommand(CDlgSiteCtl::ID_REPORTER);
        EXPECT_EQ(answer.answered, 1);
    }
    EXPECT_EQ(clearEnabled, 0);
    EXPECT_TRUE(c->OnExit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));
}

TEST_F(SiteCtl, ServerModeSkipsTheSiteSetUpButStillChecksTheAdapters)
{
    GDevMng().ResetSitesProject();
    for (size_t i = 0; i < 8; ++i) sim.Site(i).ClearRecords();
    // The check runs; another brand than "Belmoric" shows nothing.
    GDevMng().m_cfg.NotifyEn = 1;
    GDevMng().m_cfg.OEMName = "Tamsword";
    SetServerMode(1);
    PostMessage(frame, WM_SERVER_SHOW_SITECTL, 67);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ServerOperationWindow() != nullptr; }, 5000 * kWaitScale));
    CDlgSiteCtl* c = frame->ServerOperationWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->IsWorkerBusy(); }, 30000 * kWaitScale));
    EXPECT_EQ(c->windowTitle(), "Verify Operation");
    for (const SiteRef& s : GDevMng().SnapshotSites(DEVLIST_CONNECTED)) EXPECT_TRUE(s->strProjChecksum.IsEmpty());
    // The adapter check asked every site for its adapter serials.
    for (size_t i = 0; i < 8; ++i) {
        bool asked = false;
        for (const auto& m : sim.Site(i).Commands())
            asked = asked || (m.cmd == 163 && m.param.size() >= 4 && m.param[0] == 0x01 && m.param[1] == 0x05 &&
                              m.param[3] == 0x20);
        EXPECT_TRUE(asked) << i;
    }
    // Another operation replaces the window; freeing it brings the grid back.
    PostMessage(frame, WM_SERVER_SHOW_SITECTL, 66);
    // The new window may well sit where the old one was freed: compare the operation, not the address.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CDlgSiteCtl* now = frame->ServerOperationWindow();
            return now && now->Operation() == 66u;
        },
        5000 * kWaitScale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->ServerOperationWindow()->IsWorkerBusy(); }, 30000 * kWaitScale));
    PostMessage(frame, WM_SERVER_FREE_SITECTL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ServerOperationWindow() == nullptr; }, 5000 * kWaitScale));
    EXPECT_EQ(frame->SiteView()->SiteCount(), 8);
}

} // namespace
