// Programmers that hang or vanish under the main window: the window goes on
// answering while a frozen programmer holds its job, an operation window
// freed under that job goes at once, and a programmer killed in the middle
// of a job is shown lost until the site manager connects it again. Neither
// the site manager nor the main window's close waits for a programmer.
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/SITEINFO.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "devlink/ui/CDlgSiteSetting.h"
#include "project/CProjInfo.h"
#include "progsim/ProgSim.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CLogView.h"
#include "shell/CMultiPylonView.h"
#include "shell/CMainFrame.h"
#include "shell/CProgStatusBar.h"
#include "site/SiteMessages.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/GuiResponsiveness.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"
#include "support/DevMngTestUtil.h"
#include "support/SiteJobTestUtil.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace shelltest;

namespace {

using Responsiveness = support::GuiResponsiveness;
using support::kAnswerMs;
using support::kBesideFrozenMs;
using support::kFreezeEndsMs;
using support::kFrozenMs;

// Ticks the row of that serial number only.
void TickOnly(CDevList* list, const CString& sn)
{
    for (int r = 0; r < list->rowCount(); ++r) list->SetChecked(r, list->RowSN(r) == sn);
}

// Scan, Connect and Disconnect all take new work.
bool WorkButtonsEnabled(CDlgDevMng* manager)
{
    for (const char* id : {"1018", "1023", "1024"})
        if (!manager->findChild<QPushButton*>(id)->isEnabled()) return false;
    return true;
}

bool Logged(CMainFrame* frame, const QString& text)
{
    CLogView* list = frame->View()->LogList();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(text)) return true;
    return false;
}

// Scans from the site manager until its scanned list shows `rows` rows: a
// scan ends after a short silence, which a busy machine can give a
// simulator slow to answer, and the manager's next scan starts over.
bool ScanUntilListed(CDlgDevMng& manager, int rows)
{
    QElapsedTimer waited;
    waited.start();
    do {
        manager.OnScan();
        if (!QTest::qWaitFor([&] { return !manager.IsScanning(); }, 10000 * kWaitScale)) return false;
        if (manager.ScannedList()->rowCount() == rows) return true;
    } while (waited.elapsed() < 30000 * kWaitScale);
    return false;
}

QString ConnectionText(CMainFrame* frame) { return frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION); }

class LostProgrammerFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(project.Ok());
        ASSERT_FALSE(BinDir().empty());
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), project.path, "data"));
        InstallSitePorts(GDevMng(), GProjInfo());
        std::string error;
        ASSERT_TRUE(sim.Start(LoopbackSites(2), &error)) << error;
        shell = std::make_unique<SimulatedShell>(sim);
        ASSERT_TRUE(shell->Open(1000, 800, 2));
        ASSERT_TRUE(shell->DownloadProject());
    }
    void TearDown() override
    {
        shell.reset();
        sim.Stop();
    }
    // Of the two connected sites the first takes every command and answers
    // none, its link giving up after the freeze; the panels' chip polls are
    // stopped first, so nothing runs on either link when it freezes.
    void FreezeFirstSite()
    {
        twoSites = shell->mng.SnapshotSites(DEVLIST_CONNECTED);
        ASSERT_EQ(twoSites.size(), 2u);
        frozenSim = &SimOf(sim, *twoSites[0]);
        healthySim = &SimOf(sim, *twoSites[1]);
        shell->frame->SiteView()->StopAllSites();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                frozenSim->ClearRecords();
                QTest::qWait(100);
                return frozenSim->Commands().empty();
            },
            5000 * kWaitScale));
        frozenSim->SetSilent(true);
        ShortenReceive(*twoSites[0], kFrozenMs);
        healthySim->ClearRecords();
    }

    DemoProjectFolder project{"lostprog"};
    MsgBoxRecorder boxes{IDOK};
    progsim::Simulator sim;
    std::unique_ptr<SimulatedShell> shell;
    SiteList twoSites;
    progsim::SimSite* frozenSim = nullptr;
    progsim::SimSite* healthySim = nullptr;
};

TEST_F(LostProgrammerFrame, AFrozenProgrammerNeverHoldsTheWindow)
{
    CMainFrame* frame = shell->frame.get();
    // The operation window as the remote-control server holds it: freed by
    // the frame whatever its panels are doing.
    frame->ShowSiteCtlForServer(66);
    CDlgSiteCtl* window = frame->ServerOperationWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000 * kWaitScale));
    CDlgSite* frozen = window->SiteView()->Site(0);
    CDlgSite* healthy = window->SiteView()->Site(1);
    const SiteRef record = shell->mng.FindSite(DEVLIST_CONNECTED, frozen->SiteInfo().sn);
    ASSERT_NE(record, nullptr);
    // It takes every command and answers none.
    SimOf(sim, *record).SetSilent(true);
    ShortenReceive(*record, kFrozenMs);

    Responsiveness probe;
    ClickStart(frozen);
    ClickStart(healthy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return healthy->IsStartEnabled() && healthy->FieldText(1074) == "8"; },
                                10000 * kWaitScale));
    EXPECT_FALSE(frozen->IsStartEnabled());

    // Freed while the frozen job waits for its answer: at once.
    QElapsedTimer freeing;
    freeing.start();
    frame->FreeDlgSiteCtrlForServer();
    EXPECT_LT(freeing.elapsed(), kAnswerMs);
    EXPECT_GE(shell->reaper.Pending(), 1u);
    // The job ends on its own time-out, and its programmer is lost.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->reaper.Pending() == 0; }, kFreezeEndsMs));
    EXPECT_TRUE(record->IsLinkLost());
    QTest::qWait(100);
    EXPECT_GT(probe.Delivered(), 50);
    EXPECT_LT(probe.WorstMs(), kAnswerMs);
}

// In server mode the remote job's start may send the programmer a changed
// adapter mask. That exchange runs on the job's own thread: against a frozen
// programmer the window goes on answering, and the panel shows the failure.
TEST_F(LostProgrammerFrame, AServerJobStartingOnAFrozenProgrammerNeverHoldsTheWindow)
{
    CMainFrame* frame = shell->frame.get();
    frame->ShowSiteCtlForServer(66);
    CDlgSiteCtl* window = frame->ServerOperationWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000 * kWaitScale));
    CDlgSite* panel = window->SiteView()->Site(0);
    const SiteRef record = shell->mng.FindSite(DEVLIST_CONNECTED, panel->SiteInfo().sn);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->dwProjDownloaded, 1u);
    // Socket 1 off: the start sends the programmer the new mask.
    const uint32_t mask = record->dwAdpEnMask;
    ASSERT_TRUE(mask & 1);
    record->SetSktActive(0, 0);
    progsim::SimSite& chip = SimOf(sim, *record);
    chip.ClearRecords();
    chip.SetSilent(true);
    ShortenReceive(*record, kFrozenMs);

    Responsiveness probe;
    std::atomic<bool> started{false};
    std::thread job([&] {
        record->pDlg.load()->SendServerJobMsg(TMSG_SERVERCMDSTART, 66, 0);
        started = true;
    });
    const bool ended = QTest::qWaitFor([&] { return started.load(); }, kFreezeEndsMs);
    job.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(chip.Commands().empty());
    // The programmer did not take the mask: the next job sends it again.
    EXPECT_EQ(record->dwAdpEnMask, mask);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Logged(frame, "Download Chip Option failed"); }, 10000 * kWaitScale));
    QTest::qWait(100);
    EXPECT_GT(probe.Delivered(), 50);
    EXPECT_LT(probe.WorstMs(), kAnswerMs);
}

TEST_F(LostProgrammerFrame, AProgrammerKilledMidJobIsShownLostAndComesBack)
{
    CMainFrame* frame = shell->frame.get();
    EXPECT_EQ(ConnectionText(frame), "2 Sites Connected");
    SendMessage(frame, WM_COMMAND, 32786);   // Program
    CDlgSiteCtl* window = frame->OperationWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000 * kWaitScale));
    CDlgSite* lost = window->SiteView()->Site(0);
    const CString sn = lost->SiteInfo().sn;
    const SiteRef record = shell->mng.FindSite(DEVLIST_CONNECTED, sn);
    ASSERT_NE(record, nullptr);
    progsim::SimSite& chip = SimOf(sim, *record);

    // The programmer goes in the middle of Program (its connection drops
    // after its first request).
    // The chips it had started on fail with it.
    const int started = lost->FieldText(1074).toInt();
    chip.DropMidCommand(1);
    ClickStart(lost);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lost->IsStartEnabled() && lost->FieldText(1074).toInt() == started + 8; }, 15000 * kWaitScale));
    ASSERT_TRUE(record->IsLinkLost()) << lost->StatusText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost->IsLinkLostShown(); }, 10000 * kWaitScale));
    EXPECT_TRUE(lost->title().contains("Detached"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionText(frame) == "1 Site Connected"; }, 10000 * kWaitScale));
    {
        CDlgDevMng manager(shell->mng);
        CDevList* list = manager.ConnectedList();
        int shown = 0;
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->RowSN(r) == sn) {
                ++shown;
                EXPECT_EQ(list->item(r, CDevList::ColStatus)->text(), "Detached");
            }
        EXPECT_EQ(shown, 1);
    }

    // The next Start counts no chip and says why; nothing reaches the programmer.
    const QString total = lost->FieldText(1074), failed = lost->FieldText(1073);
    chip.ClearRecords();
    ClickStart(lost);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lost->StatusText().contains("not connected") && lost->IsStartEnabled(); }, 5000 * kWaitScale))
        << lost->StatusText().toStdString();
    EXPECT_EQ(lost->FieldText(1074), total);
    EXPECT_EQ(lost->FieldText(1073), failed);
    EXPECT_TRUE(chip.Commands().empty());

    // The site manager scans, finds the programmer again and connects it:
    // the same record, back in the count and on a panel, with the project.
    shell->ctx.openSiteManager = [&] {
        CDlgDevMng manager(shell->mng);
        ASSERT_TRUE(ScanUntilListed(manager, 1));
        EXPECT_EQ(manager.ScannedList()->RowSN(0), sn);
        QTest::qWait(20);
        manager.ScannedList()->CheckAll(true);
        manager.OnConnect();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.IsBusy(); }, 10000 * kWaitScale));
        EXPECT_EQ(manager.ConnectedList()->rowCount(), 2);
    };
    window->OnSiteManager();
    EXPECT_EQ(shell->mng.FindSite(DEVLIST_CONNECTED, sn), record);
    EXPECT_EQ(shell->mng.SiteCountOf(DEVLIST_CONNECTED), 2u);
    EXPECT_FALSE(record->IsLinkLost());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionText(frame) == "2 Sites Connected"; }, 10000 * kWaitScale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000 * kWaitScale));
    CDlgSite* back = nullptr;
    for (int p = 0; p < 2; ++p)
        if (window->SiteView()->Site(p)->SiteInfo().sn == sn) back = window->SiteView()->Site(p);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->IsLinkLostShown());
    EXPECT_EQ(record->dwProjDownloaded, 1u);
    const int before = back->FieldText(1074).toInt();
    ClickStart(back);
    ASSERT_TRUE(QTest::qWaitFor([&] { return back->IsStartEnabled() && back->FieldText(1074).toInt() == before + 8; },
                                15000 * kWaitScale));
    EXPECT_EQ(back->FieldText(1073), failed);
}

// A programmer lost before Program opens (its download finds it gone), then
// connected again through the main window's site manager: the grid panel
// made for it takes its new link. Its Start never names the old link's loss
// while the site is connected, and its Init Site Environment sends the
// project through the new link. A grid panel runs no operation of its own
// (jobs run in the operation window), so its Start then says so and sends
// the programmer nothing.
TEST_F(LostProgrammerFrame, AGridPanelTakesTheNewLinkOfItsProgrammerConnectedAgain)
{
    CMainFrame* frame = shell->frame.get();
    const SiteRef record = shell->mng.SnapshotSites(DEVLIST_CONNECTED).at(0);
    const CString sn = record->strSN;
    progsim::SimSite& chip = SimOf(sim, *record);
    auto gridPanel = [&]() -> CDlgSite* {
        CSiteView* grid = frame->SiteView();
        for (int p = 0; p < grid->SiteCount(); ++p)
            if (grid->Site(p)->SiteInfo().sn == sn) return grid->Site(p);
        return nullptr;
    };

    chip.DropMidCommand(0);
    SendMessage(frame, WM_COMMAND, 32786);   // Program
    CDlgSiteCtl* window = frame->OperationWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsWorkerBusy() && record->IsLinkLost(); }, 20000 * kWaitScale));
    EXPECT_STREQ(record->strProjFailure.GetString(), "The programmer is not connected");
    QTest::mouseClick(window->Button(2), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));

    shell->ctx.openSiteManager = [&] {
        CDlgDevMng manager(shell->mng);
        ASSERT_TRUE(ScanUntilListed(manager, 1));
        manager.ScannedList()->CheckAll(true);
        manager.OnConnect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.IsBusy(); }, 10000 * kWaitScale));
    };
    frame->RunMenuCommand(ID_SITE_MANAGER);
    ASSERT_EQ(shell->mng.FindSite(DEVLIST_CONNECTED, sn), record);
    ASSERT_FALSE(record->IsLinkLost());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionText(frame) == "2 Sites Connected"; }, 10000 * kWaitScale));

    CDlgSite* panel = gridPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->IsStartEnabled(); }, 10000 * kWaitScale));
    // The project has not gone to the programmer since it came back.
    ClickStart(panel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->StatusText() == "Please load project first!"; },
                                5000 * kWaitScale))
        << panel->StatusText().toStdString();
    EXPECT_FALSE(panel->IsLinkLostShown());

    // The panel's Init Site Environment: the project goes down on the new link.
    chip.ClearRecords();
    panel->OnMenuCommand(ID_INIT_SITE_ENV);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->dwProjDownloaded == 1 && panel->IsStartEnabled(); },
                                20000 * kWaitScale))
        << panel->StatusText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->StatusText() == "Download Project Pass"; }, 5000 * kWaitScale))
        << panel->StatusText().toStdString();
    EXPECT_TRUE(HasSimCommand(chip, 13));   // the chip record
    EXPECT_FALSE(record->IsLinkLost());
    EXPECT_FALSE(panel->IsLinkLostShown());

    // Start on the grid: the panel holds no operation, whose name is empty.
    chip.ClearRecords();
    ClickStart(panel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->StatusText() == " not support yet" && panel->IsStartEnabled(); },
                                5000 * kWaitScale))
        << panel->StatusText().toStdString();
    // Only the panel's chip-status polls reach the programmer.
    for (const auto& m : chip.Commands()) EXPECT_EQ(m.cmd, 16u);
    EXPECT_FALSE(panel->IsLinkLostShown());
}

TEST_F(LostProgrammerFrame, TheSiteManagerNeverWaitsForAFrozenProgrammer)
{
    const SiteRef record = shell->mng.SnapshotSites(DEVLIST_CONNECTED).at(0);
    const CString sn = record->strSN;
    progsim::SimSite& chip = SimOf(sim, *record);
    auto idle = [](CDlgDevMng* m) { return QTest::qWaitFor([m] { return !m->IsBusy(); }, kFreezeEndsMs); };

    Responsiveness probe;
    shell->ctx.openSiteManager = [&] {
        auto* manager = new CDlgDevMng(shell->mng);
        manager->SetWorkerRetire([&](std::shared_ptr<void> keep, std::function<void()> end) {
            shell->reaper.Retire(std::move(keep), std::move(end));
        });

        // Disconnect: the programmer takes the release command and never
        // answers. The row goes when the worker is done with it.
        chip.SetSilent(true);
        ShortenReceive(*record, kFrozenMs);
        chip.ClearRecords();
        TickOnly(manager->ConnectedList(), sn);
        manager->OnDisconnect();
        EXPECT_FALSE(WorkButtonsEnabled(manager));
        EXPECT_EQ(manager->ConnectedList()->rowCount(), 2);
        ASSERT_TRUE(idle(manager));
        EXPECT_TRUE(WorkButtonsEnabled(manager));
        EXPECT_EQ(manager->CountText(DEVLIST_CONNECTED), "Connected:1");
        EXPECT_TRUE(HasSimCommand(chip, 25));

        // Connect: found again, it answers every command late, each after
        // half the freeze: the connect's two exchanges take all of it.
        chip.SetSilent(false);
        ASSERT_TRUE(ScanUntilListed(*manager, 1));
        ASSERT_TRUE(idle(manager));
        ASSERT_EQ(manager->ScannedList()->rowCount(), 1);
        chip.SetAnswerDelay(kFrozenMs / 2);
        manager->OnConnect();
        EXPECT_FALSE(WorkButtonsEnabled(manager));
        EXPECT_EQ(manager->ConnectedList()->rowCount(), 1);
        ASSERT_TRUE(idle(manager));
        EXPECT_EQ(manager->ConnectedList()->rowCount(), 2);
        EXPECT_EQ(boxes.Texts().back(), "All selected site had been connected");
        chip.SetAnswerDelay(0);

        // Closed while a release waits for the frozen programmer: the dialog
        // goes at once, the worker ends on the reaper, its answer is dropped.
        const SiteRef again = shell->mng.FindSite(DEVLIST_CONNECTED, sn);
        ASSERT_NE(again, nullptr);
        chip.SetSilent(true);
        ShortenReceive(*again, kFrozenMs);
        chip.ClearRecords();
        TickOnly(manager->ConnectedList(), sn);
        manager->OnDisconnect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return HasSimCommand(chip, 25); }, 5000 * kWaitScale));
        QElapsedTimer closing;
        closing.start();
        delete manager;
        EXPECT_LT(closing.elapsed(), kAnswerMs);
        EXPECT_GE(shell->reaper.Pending(), 1u);
    };
    shell->frame->RunMenuCommand(32802);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->reaper.Pending() == 0; }, kFreezeEndsMs));
    EXPECT_EQ(shell->mng.FindSite(DEVLIST_CONNECTED, sn), nullptr);
    QTest::qWait(100);
    EXPECT_GT(probe.Delivered(), 100);
    EXPECT_LT(probe.WorstMs(), kAnswerMs);
}

TEST_F(LostProgrammerFrame, ClosingTheWindowLeavesEachReleaseToAThreadOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(FreezeFirstSite());
    progsim::SimSite& frozen = *frozenSim;
    progsim::SimSite& healthy = *healthySim;

    QElapsedTimer closing;
    closing.start();
    shell->frame->close();
    EXPECT_LT(closing.elapsed(), kAnswerMs);
    EXPECT_EQ(shell->mng.SiteCountOf(DEVLIST_CONNECTED), 0u);
    // The healthy site is let go while the frozen one still waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return HasSimCommand(healthy, 25); }, kBesideFrozenMs));
    EXPECT_GE(shell->reaper.Pending(), 1u);
    EXPECT_TRUE(shell->reaper.WaitIdle(kFreezeEndsMs));
    EXPECT_TRUE(HasSimCommand(frozen, 25));
}

// With the adapter information saved at close, each site is asked for its
// counters on its release's own thread: the window closes at once, the
// healthy site's counters reach the run log while the frozen one is still
// asked, and the frozen one is left out of the report.
TEST_F(LostProgrammerFrame, TheAdapterReportAtCloseNeverWaitsForAFrozenProgrammer)
{
    ASSERT_NO_FATAL_FAILURE(FreezeFirstSite());
    const SiteList& sites = twoSites;
    progsim::SimSite& frozen = *frozenSim;
    progsim::SimSite& healthy = *healthySim;
    shell->mng.m_cfg.ReportAutoSave = 1;
    shell->mng.m_cfg.SaveAdapterInfo = 1;
    GProjInfo().SetSettings(&shell->mng.m_cfg);
    struct Restore {
        ~Restore() { GProjInfo().SetSettings(nullptr); }
    } restore;
    const std::string runLog = project.path + "/run.html";
    ASSERT_EQ(CLogMsg::InitLog(&shell->mng, CString(runLog), nullptr), 0);

    Responsiveness probe;
    QElapsedTimer closing;
    closing.start();
    shell->frame->close();
    EXPECT_LT(closing.elapsed(), kAnswerMs);
    // The healthy site answers and is let go while the frozen one is asked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return HasSimCommand(healthy, 25); }, kBesideFrozenMs));
    EXPECT_TRUE(HasSimCommand(healthy, 163));
    // Each release has a thread of its own, so nothing orders the frozen
    // site's question before the healthy site's whole exchange.
    EXPECT_TRUE(QTest::qWaitFor([&] { return HasSimCommand(frozen, 163); }, kBesideFrozenMs));
    EXPECT_GE(shell->reaper.Pending(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->reaper.Pending() == 0; }, kFreezeEndsMs));
    QTest::qWait(100);
    EXPECT_GT(probe.Delivered(), 50);
    EXPECT_LT(probe.WorstMs(), kAnswerMs);

    CLogMsg::CloseLog();
    // The run log writes its spaces as "&nbsp".
    const QString log = QString::fromStdString(support::ReadFile(runLog)).replace("&nbsp", " ");
    const qsizetype report = log.indexOf("Adapter Counter Information");
    ASSERT_GE(report, 0);
    EXPECT_GE(log.indexOf(QString::fromStdString("SiteSN:" + sites[1]->strSN.str()), report), 0);
    EXPECT_LT(log.indexOf(QString::fromStdString("SiteSN:" + sites[0]->strSN.str()), report), 0);
}

// Set in the site setting dialog delivers the settings on a thread of its
// own: a frozen programmer holds neither the window nor another site's
// setting, and its dialog says the setting failed.
TEST_F(LostProgrammerFrame, ASiteSettingNeverWaitsForAFrozenProgrammer)
{
    ASSERT_NO_FATAL_FAILURE(FreezeFirstSite());
    const SiteList& sites = twoSites;
    progsim::SimSite& healthy = *healthySim;
    CDlgSiteSetting stuck(shell->mng, sites[0].get());
    CDlgSiteSetting answered(shell->mng, sites[1].get());
    auto set = [](CDlgSiteSetting& dialog) { qobject_cast<QPushButton*>(dialog.Control(1))->click(); };

    Responsiveness probe;
    set(stuck);
    EXPECT_TRUE(stuck.IsSetting());
    set(answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answered.IsSetting(); }, kBesideFrozenMs));
    EXPECT_TRUE(stuck.IsSetting());
    EXPECT_TRUE(HasSimCommand(healthy, 163));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Setting successfully"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stuck.IsSetting(); }, kFreezeEndsMs));
    EXPECT_EQ(boxes.Texts().back(), "Setting failed");
    QTest::qWait(100);
    EXPECT_GT(probe.Delivered(), 50);
    EXPECT_LT(probe.WorstMs(), kAnswerMs);
}

} // namespace
