// The main window in automatic mode: a simulated handler on a
// pseudo-terminal feeds four simulated programmers of eight sockets, mapped
// to its modules A-D with enables 0xFF, 0xFF, 0x0F and 0x00. The handler
// places chips five times on A, B and C; each site starts itself on them,
// and the handler bins every socket by the site's result.
#include "automation/ui/CDlgAutomaticSetting.h"
#include "automation/ui/CDlgEProtocalSetting.h"
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "devlink/IAutomatic.h"
#include "handlersim/HandlerSim.h"
#include "plcsim/PlcSerialPeer.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "shell/CDevMngShellDevices.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/COEMBase.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DevMngTestUtil.h"
#include "support/GuiResponsiveness.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"
#include "support/SiteJobTestUtil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace shelltest;

namespace {

constexpr int kCycles = 5;

// The program's data folder under dir, with the port table naming device
// as COM<port>.
bool NamePort(const std::string& dir, int port, const std::string& device)
{
    if (!support::CopyProgramEntry(BinDir(), dir, "data")) return false;
    return WriteFile(dir + "/data/ComPorts.ini", "[ComPorts]\nCOM" + std::to_string(port) + "=" + device + "\n");
}

// The handler link on COM5, quick to give up on a silent handler.
void UseHandlerOnCom5(CMultiCfg& cfg)
{
    cfg.AutoProtocal = "HandlerLink";
    cfg.HandlerLink.CommUartPort = 5;
    cfg.HandlerLink.Baudrate = 115200;
    cfg.HandlerLink.CommTimeout = 300;
    cfg.HandlerLink.CommRetryCnt = 1;
    cfg.HandlerLink.CommRetryTimeWait = 1;
    cfg.HandlerLink.DumpPackEn = 0;
    cfg.HandlerLink.ProtocalNegotiationEn = 1;
}

TEST(AutomaticFrame, HandlerFeedsFourSitesForFiveCycles)
{
    App();
    DemoProjectFolder project("auto");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    // The program's data folder, with the port table naming the handler's line.
    handlersim::HandlerSim handler;
    ASSERT_TRUE(handler.Start());
    ASSERT_TRUE(NamePort(project.path, 5, handler.SlavePath()));
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};

    handler.SetVersion(handlersim::Version::V11);
    handler.SetEnables({0xFF, 0xFF, 0x0F, 0x00});
    handler.PlaceChips(0x0A, kCycles, 0xFF);
    handler.PlaceChips(0x0B, kCycles, 0xFF);
    handler.PlaceChips(0x0C, kCycles, 0x0F);

    progsim::SimConfig simCfg = LoopbackSites(4);
    simCfg.sockets = 8;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(simCfg, &error)) << error;
    {
        SimulatedShell shell(sim);
        CDevMng& mng = shell.mng;
        mng.m_cfg.AutoEn = 1;
        mng.m_cfg.AutoScanAndConnect = 0;
        UseHandlerOnCom5(mng.m_cfg);
        mng.m_cfg.SensorInterval = 20;
        ASSERT_TRUE(shell.Open(1200, 800, 4));
        CMainFrame* frame = shell.frame.get();
        CSiteView* view = frame->SiteView();

        // Panel p is the handler's module 'A' + p; which programmer it shows.
        std::vector<progsim::SimSite*> chips(4, nullptr);
        for (int p = 0; p < 4; ++p) {
            SITEINFO* rec = view->Site(p)->SiteInfo().record;
            ASSERT_NE(rec, nullptr);
            mng.m_cfg.SiteMap[rec->strAlias] = CString(std::string(1, char('A' + p)));
            for (size_t s = 0; s < sim.SiteCount(); ++s)
                if (sim.Site(s).SerialNumber() == rec->strSN.str()) chips[size_t(p)] = &sim.Site(s);
            ASSERT_NE(chips[size_t(p)], nullptr);
        }
        // B's fourth socket fails its programming every time.
        progsim::SimFailure failure;
        failure.socket = 3;
        failure.operation = 66;
        chips[1]->FailOperation(failure);

        // Automatic > Connect: version 1.1 negotiated, the module enables
        // become the sites' adapter masks.
        SendMessage(frame, WM_COMMAND, 32819);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsAutomaticConnecting(); }, 10000 * kWaitScale));
        auto link = mng.Automatic();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->m_version[1], 1);
        EXPECT_EQ(link->m_version[0], 1);
        EXPECT_EQ(handler.Requests(0x63), 1);
        EXPECT_EQ(view->Site(0)->SiteInfo().record->dwAdpEnMask, 0xFFu);
        EXPECT_EQ(view->Site(1)->SiteInfo().record->dwAdpEnMask, 0xFFu);
        EXPECT_EQ(view->Site(2)->SiteInfo().record->dwAdpEnMask, 0x0Fu);
        link.reset();

        // The Program window: its panels run Program, and it sends the
        // project to every site; the handler is told the programmers are ready.
        SendMessage(frame, WM_COMMAND, 32786);
        CDlgSiteCtl* window = frame->OperationWindow();
        ASSERT_TRUE(window);
        view = window->SiteView();
        ASSERT_EQ(view->SiteCount(), 4);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(view->Site(p)->Operation(), 66u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsWorkerBusy(); }, 60000 * kWaitScale));
        EXPECT_EQ(handler.InitReadyCount(), 1);

        // Five cycles on each fed module; D is never asked.
        for (uint8_t m = 0x0A; m <= 0x0C; ++m)
            ASSERT_TRUE(QTest::qWaitFor([&] { return handler.Results(m) >= kCycles; }, 60000 * kWaitScale))
                << char(m + 55) << " results " << handler.Results(m) << ", ready queries "
                << handler.Requests(0x68, m) << ", status " << view->Site(m - 0x0A)->StatusText().toStdString();
        // No chips left: nothing more starts.
        QTest::qWait(300);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int p = 0; p < 3; ++p)
                    if (!view->Site(p)->IsStartEnabled()) return false;
                return true;
            },
            10000 * kWaitScale));
        EXPECT_EQ(handler.Requests(0x68, 0x0D) + handler.Requests(0x65, 0x0D), 0);
        EXPECT_EQ(handler.Requests(0x66, 0x0D), 0);

        const auto bins = handler.BinsByModule();
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            const uint8_t module = uint8_t(0x0A + p);
            EXPECT_EQ(handler.Results(module), kCycles);
            const auto tally = chips[size_t(p)]->Tally();
            uint32_t pass = 0, fail = 0;
            for (int k = 0; k < 8; ++k) {
                const auto it = bins.at(module).find(k + 1);
                const handlersim::Bins b = it == bins.at(module).end() ? handlersim::Bins{} : it->second;
                EXPECT_EQ(b.pass, tally[size_t(k)].pass) << k;
                EXPECT_EQ(b.fail, tally[size_t(k)].fail) << k;
                pass += b.pass;
                fail += b.fail;
                const bool fed = p < 2 || k < 4;
                const bool failing = p == 1 && k == 3;
                EXPECT_EQ(b.pass, fed && !failing ? uint32_t(kCycles) : 0u) << k;
                EXPECT_EQ(b.fail, failing ? uint32_t(kCycles) : 0u) << k;
            }
            CDlgSite* panel = view->Site(p);
            EXPECT_EQ(panel->FieldText(1072), QString::number(pass));
            EXPECT_EQ(panel->FieldText(1073), QString::number(fail));
        }
        // D's programmer never ran a job.
        for (const auto& t : chips[3]->Tally()) EXPECT_EQ(t.pass + t.fail, 0u);

        // Automatic > Disconnect closes the link.
        QTest::mouseClick(window->Button(2), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));
        SendMessage(frame, WM_COMMAND, 32820);
        EXPECT_FALSE(mng.Automatic());
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// The main window in automatic mode with the PLC link ("EProtocal"): the
// settings page names the port of a PLC on a pseudo-terminal, Automatic
// Connect opens that line, and two modules of two programmers each run two
// cycles. The PLC gives two modules (D826), both selected (D827), all
// sockets enabled (D830, D831), and raises D800 + m for chips; the program
// clears it, programs the module's sockets, and writes D810 + 2m = 1 and
// D811 + 2m = the pass mask; D808 = 255 once the programmers are ready.
TEST(AutomaticFrame, PlcOnASerialLineFeedsTwoModulesForTwoCycles)
{
    constexpr int kPlcCycles = 2;
    App();
    DemoProjectFolder project("autoplc");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    plcsim::PlcSerialPeer plc;
    ASSERT_TRUE(plc.Start());
    ASSERT_TRUE(NamePort(project.path, 6, plc.SlavePath()));
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};

    plc.SetD(826, 2);
    plc.SetD(827, 0x03);
    plc.SetD(830, 0xFF);
    plc.SetD(831, 0xFF);
    std::atomic<int> cycles[2] = {0, 0};
    plc.OnWrite([&](int reg, long) {
        // A result written: chips again until the module has had its cycles.
        if (reg != 811 && reg != 813) return;
        const int m = (reg - 811) / 2;
        if (++cycles[m] < kPlcCycles) plc.SetD(800 + m, 0xFF);
    });
    plc.SetD(800, 0xFF);
    plc.SetD(801, 0xFF);

    progsim::SimConfig simCfg = LoopbackSites(2);
    simCfg.sockets = 8;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(simCfg, &error)) << error;
    {
        SimulatedShell shell(sim);
        CDevMng& mng = shell.mng;
        mng.m_cfg.AutoEn = 1;
        mng.m_cfg.AutoScanAndConnect = 0;
        mng.m_cfg.EProtocal.ComPort = 1;
        mng.m_cfg.EProtocal.Timeout = 1000;
        mng.m_cfg.SensorInterval = 20;
        // The settings page: EProtocal on COM6.
        {
            CDlgAutomaticSetting page;
            page.LoadSetting(mng.m_cfg);
            page.ProtocolCombo()->setCurrentIndex(page.ProtocolCombo()->findText("EProtocal"));
            QTimer::singleShot(20, [] {
                auto* d = qobject_cast<CDlgEProtocalSetting*>(QApplication::activeModalWidget());
                if (!d) return;
                d->PortCombo()->setCurrentIndex(CDlgEProtocalSetting::PortIndex(d->PortCombo(), 6));
                d->findChild<QPushButton*>("1")->click();
            });
            page.OnSetting();
            page.SaveSetting(mng.m_cfg);
        }
        ASSERT_EQ(mng.m_cfg.AutoProtocal, CString("EProtocal"));
        ASSERT_EQ(mng.m_cfg.EProtocal.ComPort, 6);
        ASSERT_TRUE(shell.Open(1200, 800, 2));
        CMainFrame* frame = shell.frame.get();
        CSiteView* view = frame->SiteView();
        for (int p = 0; p < 2; ++p) {
            SITEINFO* rec = view->Site(p)->SiteInfo().record;
            ASSERT_NE(rec, nullptr);
            mng.m_cfg.SiteMap[rec->strAlias] = CString(std::string(1, char('A' + p)));
        }

        // Automatic > Connect opens the line the page named: the PLC is asked.
        SendMessage(frame, WM_COMMAND, 32819);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsAutomaticConnecting(); }, 10000 * kWaitScale));
        ASSERT_TRUE(mng.Automatic());
        // Opened with an enquiry (the answers since are confirmed by more).
        EXPECT_GE(plc.Enquiries(), 1);

        SendMessage(frame, WM_COMMAND, 32786);
        CDlgSiteCtl* window = frame->OperationWindow();
        ASSERT_TRUE(window);
        view = window->SiteView();
        ASSERT_EQ(view->SiteCount(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cycles[0] >= kPlcCycles && cycles[1] >= kPlcCycles; },
                                    60000 * kWaitScale))
            << cycles[0] << " and " << cycles[1] << " cycles";
        QTest::qWait(200);

        // The register writes, in the PLC's record.
        int ready = 0, chipsTaken[2] = {0, 0}, done[2] = {0, 0}, passed[2] = {0, 0};
        for (const auto& w : plc.Writes()) {
            if (w.reg == 808 && w.value == 255) ++ready;
            for (int m = 0; m < 2; ++m) {
                if (w.reg == 800 + m && w.value == 0) ++chipsTaken[m];
                if (w.reg == 810 + 2 * m && w.value == 1) ++done[m];
                if (w.reg == 811 + 2 * m && w.value == 0xFF) ++passed[m];
            }
        }
        EXPECT_GE(ready, 1);
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(chipsTaken[m], kPlcCycles);
            EXPECT_EQ(done[m], kPlcCycles);
            EXPECT_EQ(passed[m], kPlcCycles);
            EXPECT_EQ(plc.D(800 + m), 0);
        }
        uint32_t programmed = 0;
        for (size_t s = 0; s < sim.SiteCount(); ++s)
            for (const auto& t : sim.Site(s).Tally()) programmed += t.pass;
        EXPECT_EQ(programmed, uint32_t(2 * 8 * kPlcCycles));

        QTest::mouseClick(window->Button(2), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));
        SendMessage(frame, WM_COMMAND, 32820);
        EXPECT_FALSE(mng.Automatic());
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// Automatic > Connect on a PLC that never acknowledges the enquiry: the
// line is opened on a worker while the window goes on answering, a second
// click opens nothing more, and the failure is told once the time-out has
// passed.
TEST(AutomaticFrame, APlcThatNeverAnswersNeverHoldsTheWindow)
{
    App();
    DemoProjectFolder project("autoplcmute");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    plcsim::PlcSerialPeer plc;
    ASSERT_TRUE(plc.Start());
    plc.SetEnquiryAnswer(false);
    ASSERT_TRUE(NamePort(project.path, 6, plc.SlavePath()));
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(1), &error)) << error;
    {
        SimulatedShell shell(sim);
        CDevMng& mng = shell.mng;
        mng.m_cfg.AutoEn = 1;
        mng.m_cfg.AutoScanAndConnect = 0;
        mng.m_cfg.AutoProtocal = "EProtocal";
        mng.m_cfg.EProtocal.ComPort = 6;
        mng.m_cfg.EProtocal.Timeout = support::kFrozenMs;
        ASSERT_TRUE(shell.Open(1000, 800, 1));
        CMainFrame* frame = shell.frame.get();

        support::GuiResponsiveness probe;
        SendMessage(frame, WM_COMMAND, 32819);
        EXPECT_TRUE(frame->IsAutomaticConnecting());
        SendMessage(frame, WM_COMMAND, 32819);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsAutomaticConnecting(); }, support::kFreezeEndsMs));
        EXPECT_EQ(plc.Enquiries(), 1);
        EXPECT_FALSE(mng.Automatic());
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Connect Automatic Device Failed"});
        QTest::qWait(100);
        EXPECT_GT(probe.Delivered(), 50);
        EXPECT_LT(probe.WorstMs(), support::kAnswerMs);
    }
}

// The automation link connected the mapped sites itself: connecting again
// while it is open, and disconnecting it, release them. Their panels go on
// the GUI thread first; a programmer that takes its release command and
// never answers holds neither the window nor the other site's release.
TEST(AutomaticFrame, ReleasingTheMappedSitesNeverHoldsTheWindow)
{
    App();
    DemoProjectFolder project("autorelease");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    handlersim::HandlerSim handler;
    ASSERT_TRUE(handler.Start());
    ASSERT_TRUE(NamePort(project.path, 5, handler.SlavePath()));
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};
    handler.SetVersion(handlersim::Version::V11);
    handler.SetEnables({0xFF, 0xFF});
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(2), &error)) << error;
    {
        SimulatedShell shell(sim);
        CDevMng& mng = shell.mng;
        mng.m_cfg.AutoEn = 1;
        mng.m_cfg.AutoScanAndConnect = 1;
        UseHandlerOnCom5(mng.m_cfg);
        ASSERT_TRUE(shell.Open(1000, 800, 2));
        CMainFrame* frame = shell.frame.get();
        CSiteView* view = frame->SiteView();
        for (int p = 0; p < 2; ++p)
            mng.m_cfg.SiteMap[view->Site(p)->SiteInfo().record->strAlias] = CString(std::string(1, char('A' + p)));
        SendMessage(frame, WM_COMMAND, 32819);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsAutomaticConnecting(); }, 10000 * kWaitScale));
        ASSERT_TRUE(mng.Automatic());

        // Connect again: the panels go before the worker lets the sites go,
        // and come back with the sites it connects.
        SendMessage(frame, WM_COMMAND, 32819);
        EXPECT_EQ(view->SiteCount(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsAutomaticConnecting(); }, 15000 * kWaitScale));
        ASSERT_TRUE(mng.Automatic());
        ASSERT_EQ(mng.SiteCountOf(DEVLIST_CONNECTED), 2u);
        EXPECT_EQ(view->SiteCount(), 2);

        // Idle: no chip poll runs on either link when one freezes.
        const SiteList sites = mng.SnapshotSites(DEVLIST_CONNECTED);
        progsim::SimSite& frozen = SimOf(sim, *sites[0]);
        progsim::SimSite& healthy = SimOf(sim, *sites[1]);
        view->StopAllSites();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                frozen.ClearRecords();
                QTest::qWait(100);
                return frozen.Commands().empty();
            },
            5000 * kWaitScale));
        frozen.SetSilent(true);
        ShortenReceive(*sites[0], support::kFrozenMs);
        healthy.ClearRecords();

        support::GuiResponsiveness probe;
        QElapsedTimer disconnecting;
        disconnecting.start();
        SendMessage(frame, WM_COMMAND, 32820);
        EXPECT_LT(disconnecting.elapsed(), support::kAnswerMs);
        EXPECT_FALSE(mng.Automatic());
        EXPECT_EQ(mng.SiteCountOf(DEVLIST_CONNECTED), 0u);
        EXPECT_EQ(view->SiteCount(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return HasSimCommand(healthy, 25); }, support::kBesideFrozenMs));
        EXPECT_GE(shell.reaper.Pending(), 1u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell.reaper.Pending() == 0; }, support::kFreezeEndsMs));
        EXPECT_TRUE(HasSimCommand(frozen, 25));
        QTest::qWait(100);
        EXPECT_GT(probe.Delivered(), 50);
        EXPECT_LT(probe.WorstMs(), support::kAnswerMs);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
