// The windows under the offscreen platform: main frame with simulated
// sites, log view, status bar, text progress, site view, menus and the
// message-box hook.
#include "site/ui/CDlgSite.h"
#include "common/platform/WaitScale.h"
#include "automation/AutomaticFactory.h"
#include "automation/ui/CDlgGlobalPlatform.h"
#include "devlink/CDevMng.h"
#include "shell/CDevMngShellDevices.h"
#include "shell/CGuiMsgBox.h"
#include "shell/CLogView.h"
#include "shell/CMainFrame.h"
#include "common/CMultiCfg.h"
#include "shell/CMultiPylonView.h"
#include "shell/COEMBase.h"
#include "shell/CProgStatusBar.h"
#include "site/ui/CSiteView.h"
#include "ui/CTextProgress.h"
#include "support/SimSites.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"

#include <QAbstractButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <thread>

using namespace shelltest;

namespace {
// Drives the shell's windows through messages, direct calls and worker threads, then waits with
// the event loop running until text, geometry or counters show the result. The WindowTest fixture
// gives each test a temporary program folder, settings, a brand object and a log, joined in one
// ShellContext. MakeFrame adds the devices chosen by the test and builds the frame from that
// context, so settings that shape the frame have to be changed before it is called. The plain
// tests do without the fixture and build a progress bar, a site view or the message-box hook
// directly.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_FALSE(BinDir().empty());
        // A program folder of its own (settings, run log) with the shipped packs.
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_dir, "data"));
        // The log folder exists before the program folder is set, so it is there when the first
        // log line is written.
        std::filesystem::create_directories(m_dir + "/log");
        SetAppDir(m_dir);
        m_cfg.CurLang = "English";
        m_oem.reset(CreateOEMObject("Belmoric"));
        m_oem->SetBuildVersion("V1.5");
        m_ctx.cfg = &m_cfg;
        m_ctx.oem = m_oem.get();
        m_ctx.log = &m_log;
    }
    void TearDown() override
    {
        // The frame goes first, while the settings, brand and log that its context points to are
        // still alive.
        m_frame.reset();
        CLogMsg::CloseLog();
    }
    // Returns a plain pointer; the fixture keeps ownership, and the pointer is dead after
    // m_frame.reset().
    CMainFrame* MakeFrame(IShellDevices* devices)
    {
        m_ctx.devices = devices;
        m_frame = std::make_unique<CMainFrame>(m_ctx);
        EXPECT_EQ(m_frame->OnCreate(), 0);
        m_frame->resize(1400, 900);
        m_frame->show();
        // The start-up banner is the first line; later checks start after it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ListHas(m_frame->View()->LogList(), "Software Version"); },
                                    5000 * kWaitScale));
        return m_frame.get();
    }
    // Finds the needle anywhere in a line, so checks need not know the time stamp in front of it.
    static bool ListHas(CLogView* list, const QString& needle)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains(needle)) return true;
        return false;
    }

    TempDir m_tmp{"win"};
    // Initialised from m_tmp, which therefore has to be declared above it.
    const std::string m_dir = m_tmp.str();
    CMultiCfg m_cfg;
    std::unique_ptr<COEMBase> m_oem;
    CLogMsg m_log;
    ShellContext m_ctx;
    MsgBoxRecorder m_boxes{IDOK};
    // Declared last and so destroyed first, before the members its context points to.
    std::unique_ptr<CMainFrame> m_frame;
};
} // namespace

TEST_F(WindowTest, MainFrameAgainstSixSimulatedSites)
{
    CSimShellDevices devices(6, 300);
    CMainFrame* frame = MakeFrame(&devices);
    CLogView* list = frame->View()->LogList();
    EXPECT_EQ(frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION), "Demo Mode");
    EXPECT_EQ(frame->SiteView()->PlaceholderCount(), 4);

    // The scan runs on a worker: the window keeps handling events meanwhile.
    PostMessage(frame, WM_AUTOSCAN_CONNECT);
    // Waits for the scan to begin, so the ticks counted below fall into the time it is running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->IsScanRunning(); }, 5000 * kWaitScale));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->SiteView()->SiteCount() == 6; }, 10000 * kWaitScale));
    // With a tick every 10 ms, a GUI thread blocked by the scan would leave the count near zero.
    EXPECT_GT(ticks, 3);
    EXPECT_NE(devices.scanThread, std::this_thread::get_id());

    CSiteView* view = frame->SiteView();
    // Six sites need two rows of four; 8 - 6 leaves two placeholders.
    EXPECT_EQ(view->PlaceholderCount(), 2);
    EXPECT_EQ(view->Site(0)->title(), "Sim01");
    EXPECT_EQ(view->Site(5)->SiteInfo().sn, CString("PSIM0006"));
    // Slot 5 is the second panel of the second row; the placeholders follow.
    EXPECT_EQ(view->Site(5)->geometry().topLeft(), QPoint(view->PanelWidth() + 10, view->PanelHeight() + 10));
    // The second placeholder is slot 7, column 3, with three panels and three gaps to its left.
    EXPECT_EQ(view->Placeholder(1)->geometry().left(), 3 * (view->PanelWidth() + 10));
    EXPECT_EQ(view->TotalSize().cy, 2 * view->PanelHeight() + 10);
    EXPECT_EQ(frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION), "6 Sites Connected");
    EXPECT_EQ(view->AreAllSitesIdle(), 1);
    // Each site record knows its panel; the link's reports reach it by posts.
    EXPECT_EQ(devices.Record(2)->pDlg, view->Site(2)->Host());
    // Calls the panel's host from a foreign thread, as a device link would. The waits below are
    // needed because the panel changes only once the GUI thread handles the posts.
    std::thread link([&] {
        devices.Record(2)->pDlg.load()->SetProgress(1, 4);
        devices.Record(2)->pDlg.load()->EnableOperation(0);
    });
    link.join();
    // Step 1 of 4 is 25 percent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Site(2)->Progress()->value() == 25; }, 5000 * kWaitScale));
    // One busy site is enough to turn the answer for the whole view to 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->AreAllSitesIdle() == 0; }, 5000 * kWaitScale));

    // A line logged on a worker appears in the view.
    std::thread worker([] {
        // A log object made on the worker still reaches the view, because the sink is shared and
        // not held by each object.
        CLogMsg log;
        log.PrintLog(1, "[Site:%s]line from a worker %d", "Sim03", 42);
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ListHas(list, "[Site:Sim03]line from a worker 42"); }, 5000 * kWaitScale));
    // The banner of the view's first update.
    EXPECT_TRUE(ListHas(list, "Software Version : MultiPylon-Belmoric Build Version V1.5"));

    // The 501st line evicts the first.
    list->ClearLines();
    for (int i = 1; i <= 501; ++i) list->Print(0, "line %d", i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ListHas(list, "line 501"); }, 5000 * kWaitScale));
    EXPECT_EQ(list->count(), 500);
    EXPECT_EQ(list->item(0)->text(), "line 2");

    frame->close();
    // Closing the frame must unhook the panels, release the devices once and clear the log sink;
    // otherwise a late report or log line would reach a window that is gone.
    EXPECT_EQ(devices.Record(2)->pDlg, nullptr);
    EXPECT_EQ(devices.releases.load(), 1);
    EXPECT_EQ(CLogMsg::GetSink(), nullptr);
}

TEST_F(WindowTest, AutomaticConnectPlacesTheHiddenPlcControlHost)
{
    // The device manager is shared by the whole process and outlives the frame, which is why its
    // pointer to the control is checked at the end.
    CDevMng& mng = GDevMng();
    mng.m_cfg.AutoEn = 1;
    mng.m_cfg.AutoScanAndConnect = 0;
    mng.m_cfg.AutoProtocal = "EProtocal";
    mng.m_cfg.EProtocal.ComPort = 4;
    mng.SetAutomationPort(MakeAutomationPort());
    CDevMngShellDevices devices(mng);
    CMainFrame* frame = MakeFrame(&devices);
    EXPECT_EQ(frame->GlobalPlatform(), nullptr);

    // The program's PLC control has no PLC protocol: the connect fails.
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round, so the comparison below sees the boxes of this round alone and
        // catches a doubled message.
        m_boxes.texts.clear();
        SendMessage(frame, WM_COMMAND, 32819);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsAutomaticConnecting(); }, 5000 * kWaitScale));
        CDlgGlobalPlatform* host = frame->GlobalPlatform();
        ASSERT_NE(host, nullptr);
        EXPECT_FALSE(host->isVisible());
        EXPECT_EQ(host->windowTitle(), "Dialog");
        EXPECT_EQ(mng.m_pPLCCtrl, host->Control());
        EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Connect Automatic Device Failed"}));
        EXPECT_FALSE(mng.Automatic());
    }
    // The control goes with the frame.
    m_frame.reset();
    // A pointer left here would dangle, since the control it named was destroyed with the frame.
    EXPECT_EQ(mng.m_pPLCCtrl, nullptr);
}

TEST_F(WindowTest, NoSiteFoundKeepsDemoMode)
{
    CSimShellDevices devices(0);
    CMainFrame* frame = MakeFrame(&devices);
    PostMessage(frame, WM_AUTOSCAN_CONNECT);
    // IsScanRunning is also false before the posted message is handled, so the scan count is
    // needed to tell a finished scan from one not yet begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return devices.scans.load() == 1 && !frame->IsScanRunning(); },
                                5000 * kWaitScale));
    // Gives a late message from the scan time to arrive, so the unchanged state below is a real
    // result.
    QTest::qWait(20);
    EXPECT_EQ(frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION), "Demo Mode");
    EXPECT_EQ(frame->SiteView()->SiteCount(), 0);
    EXPECT_EQ(frame->SiteView()->PlaceholderCount(), 4);
}

TEST_F(WindowTest, LogViewLinesColoursAndLimits)
{
    CNoShellDevices devices;
    CLogView* list = MakeFrame(&devices)->View()->LogList();
    list->ClearLines();
    list->Print(0, "normal");
    list->Print(1, "warning");
    list->Print(2, "error");
    // Level 7 is outside the three known levels and is drawn black like level 0. The percent sign
    // comes from an argument and must not be read as a format again.
    list->Print(7, "level seven %s", "100%");
    // 2045 characters is the longest line kept; one more and the whole line is dropped, not cut.
    list->Print(0, "%s", std::string(2045, 'k').c_str());
    list->Print(0, "%s", std::string(2046, 'd').c_str());   // dropped
    list->Print(0, "last");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ListHas(list, "last"); }, 5000 * kWaitScale));
    // Seven lines were printed and one was dropped. "last" came after all of them, so waiting for
    // it is enough.
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->LineColor(0), QColor(0, 0, 0));
    EXPECT_EQ(list->LineColor(1), QColor(0xCD, 0x95, 0x0C));
    EXPECT_EQ(list->LineColor(2), QColor(0xFF, 0, 0));
    EXPECT_EQ(list->LineColor(3), QColor(0, 0, 0));
    EXPECT_EQ(list->item(3)->text(), "level seven 100%");
    EXPECT_EQ(list->item(4)->text().size(), 2045);

    list->PrintStamped(2, "stamped %d", 9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ListHas(list, "stamped 9"); }, 5000 * kWaitScale));
    EXPECT_TRUE(list->item(list->count() - 1)->text().startsWith("["));
    // The stamp takes 20 characters, opening bracket included, so the level mark starts at index
    // 20; E belongs to level 2.
    EXPECT_EQ(list->item(list->count() - 1)->text().mid(20, 3), "-E]");
}

TEST_F(WindowTest, LogFloodFromManyThreadsStaysCapped)
{
    CNoShellDevices devices;
    CLogView* list = MakeFrame(&devices)->View()->LogList();
    list->ClearLines();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    std::vector<std::thread> sites;
    // 16 threads with 5000 lines each make 80,000 lines, far more than the list may hold.
    for (int s = 0; s < 16; ++s)
        sites.emplace_back([s] {
            CLogMsg log;
            for (int i = 0; i < 5000; ++i) log.PrintLog(i % 3, "[Site:Sim%02d]flood line %d", s, i);
        });
    // The join blocks the GUI thread, so logging must not wait for that thread or this would never
    // return. The ticks counted come from the waits that follow.
    for (auto& t : sites) t.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->PendingLines() == 0; }, 20000 * kWaitScale));
    // Printed only once the backlog is empty, to show that the view still takes new lines after
    // the flood.
    list->Print(0, "after the flood");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ListHas(list, "after the flood"); }, 20000 * kWaitScale));
    QTest::qWait(20);
    EXPECT_LE(list->count(), CLogView::kDefaultLineLimit);
    EXPECT_GT(ticks, 0);
}

TEST_F(WindowTest, LogFilterReReadsTheRunLog)
{
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    CLogView* list = frame->View()->LogList();

    // The run log the program writes itself.
    CLogMsg log;
    log.PrintLog(0, "[Site:%s]first %d%%", "Sim01", 10);
    // The ampersand and the tag must come back from the log file as typed, not as markup.
    log.PrintLog(2, "[Site:%s]second & <b>", "Sim02");
    log.PrintLog(1, "no site at all");
    frame->View()->ApplyLogFilter("Sim02");
    ASSERT_GE(list->count(), 3);   // banner, the Sim02 line, the line without a site
    // A filter hides only lines that name another site; lines without a site pass every filter.
    EXPECT_FALSE(ListHas(list, "first"));
    EXPECT_TRUE(ListHas(list, "[Site:Sim02]second & <b>"));
    EXPECT_TRUE(ListHas(list, "no site at all"));
    frame->View()->ApplyLogFilter("All");
    // The leading bracket is the end of a time stamp, so this finds the banner as read back from
    // the file and not the live line.
    EXPECT_TRUE(ListHas(list, "]Software Version : MultiPylon-Belmoric Build Version V1.5"));
    EXPECT_TRUE(ListHas(list, "[Site:Sim01]first 10%"));

    std::string path = m_dir + "/run.html";
    std::string text = "[2024/05/01 10:00:00.001-N]Start\n";
    // 700 lines between one at the start and one at the end make 702, more than the list's usual
    // limit.
    for (int i = 0; i < 700; ++i) text += "[2024/05/01 10:00:01.000-W][Site:Sim01]one " + std::to_string(i) + "\n";
    text += "[2024/05/01 10:00:02.000-E][Site:Sim02]two 50%\n";
    WriteFile(path, text);
    list->SetLogFilePath(path.c_str());

    frame->View()->ApplyLogFilter("Sim02");
    EXPECT_TRUE(list->IsFiltered());
    // What remains is "Start", which names no site, and the single Sim02 line; the 700 lines of
    // Sim01 are left out.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "[2024/05/01 10:00:02.000-E][Site:Sim02]two 50%");
    // The colour comes from the level letter in the file: E gives the same red as a live error.
    EXPECT_EQ(list->LineColor(1), QColor(0xFF, 0, 0));

    // "All" shows every line again: the limit rises while the file is read.
    frame->View()->ApplyLogFilter("All");
    EXPECT_FALSE(list->IsFiltered());
    EXPECT_EQ(list->count(), 702);
    // Back to the default once the file is read, so live lines are capped again.
    EXPECT_EQ(list->LineLimit(), CLogView::kDefaultLineLimit);

    // A log file that cannot be read leaves the list empty.
    list->SetLogFilePath((m_dir + "/missing.html").c_str());
    frame->View()->ApplyLogFilter("Sim01");
    EXPECT_EQ(list->count(), 0);
}

TEST_F(WindowTest, StatusBarPanesAndProgress)
{
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    CProgStatusBar* bar = frame->StatusBar();
    for (const char* text : {"Server Mode", "99 Sites Connected"}) {
        bar->SetPaneText(text);
        QTest::qWait(5);
        EXPECT_EQ(bar->PaneText(CProgStatusBar::ID_CONNECTION), text);
        // The pane is fitted to its text: the width in the bar's own font plus 10.
        EXPECT_EQ(bar->PaneTextWidth(CProgStatusBar::ID_CONNECTION), bar->fontMetrics().horizontalAdvance(text) + 10);
    }
    bar->SetProgress(50, 200);
    EXPECT_EQ(bar->ProgressCtrl()->value(), 25);
    // A total of 0 gives no percentage, so the bar keeps its last value instead of dividing by
    // zero.
    bar->SetProgress(3, 0);
    EXPECT_EQ(bar->ProgressCtrl()->value(), 25);

    // The log sink's progress crosses threads as a post.
    CLogView* list = frame->View()->LogList();
    // The thread has ended before the wait starts, so the value 75 (3 of 4) has to arrive through
    // the message queue.
    std::thread([list] { list->SetProgress(3, 4); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->ProgressCtrl()->value() == 75; }, 5000 * kWaitScale));
    EXPECT_FALSE(bar->PaneText(CProgStatusBar::ID_CLOCK).isEmpty());
}

TEST(TextProgress, PaintsBarBackgroundAndText)
{
    App();
    CTextProgress p;
    // The size fixes the sample points below: the corners are clear of the text, and at 50 percent
    // x = 10 lies in the filled half and x = 90 in the empty one.
    p.resize(100, 20);
    p.SetBarColor(QColor(0, 200, 0));
    p.SetBkColor(QColor(255, 255, 255));
    p.SetTextColor(QColor(0, 0, 0));
    p.setRange(0, 100);
    p.setValue(0);
    // grab() paints the widget into an image without showing it.
    QImage at0 = p.grab().toImage();
    EXPECT_EQ(p.PercentText(), "0%");
    EXPECT_EQ(QColor(at0.pixel(1, 1)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(at0.pixel(98, 18)), QColor(255, 255, 255));
    p.setValue(100);
    QImage full = p.grab().toImage();
    EXPECT_EQ(p.PercentText(), "100%");
    EXPECT_EQ(QColor(full.pixel(1, 1)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(full.pixel(98, 18)), QColor(0, 200, 0));
    p.setValue(50);
    QImage half = p.grab().toImage();
    EXPECT_EQ(QColor(half.pixel(10, 1)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(half.pixel(90, 1)), QColor(255, 255, 255));
}

TEST(SiteViewTest, PlaceholdersAndReuse)
{
    App();
    // Rows have four slots and there is at least one row: no site gives 4 placeholders, 6 sites in
    // two rows leave 8 - 6 = 2, and 9 in three rows leave 12 - 9 = 3.
    struct Case { int sites; int placeholders; int rows; } cases[] = {{0, 4, 1}, {1, 3, 1}, {4, 0, 1}, {6, 2, 2}, {9, 3, 3}};
    for (const Case& c : cases) {
        CSiteView view;
        CSimShellDevices devices(c.sites);
        devices.ScanAndConnectAuto();
        auto sites = devices.GetConnectedSites();
        view.CalcLayout(c.sites);
        // A view without panels counts as idle.
        EXPECT_EQ(view.AreAllSitesIdle(), 1);
        view.CreateSites(sites);
        EXPECT_EQ(view.SiteCount(), c.sites);
        EXPECT_EQ(view.PlaceholderCount(), c.placeholders);
        EXPECT_EQ(view.TotalSize().cy, c.rows * view.PanelHeight() + (c.rows - 1) * 10) << c.sites;
        // Four columns with three gaps of 10 between them, whatever the number of sites.
        EXPECT_EQ(view.TotalSize().cx, 4 * view.PanelWidth() + 30);
        EXPECT_EQ(view.AreAllSitesIdle(), 1);
        EXPECT_EQ(view.ResetAllCounters(), 1);
        EXPECT_EQ(view.DeleteSite(), 0);
        EXPECT_EQ(view.SiteCount(), 0);
        EXPECT_EQ(view.PlaceholderCount(), 0);
    }
    // A site that has a panel keeps it, with its place.
    CSiteView view;
    CSimShellDevices devices(2);
    devices.ScanAndConnectAuto();
    auto sites = devices.GetConnectedSites();
    CDlgSite* first = view.AddSite(sites[1]);
    CDlgSite* again = view.AddSite(sites[1]);
    EXPECT_EQ(first, again);
    // The second site is in slot 0 because it was added first: places follow the order of adding.
    // The repeated call took no second slot.
    EXPECT_EQ(again->Rect(), CSiteGrid::SlotRect(0, view.PanelWidth(), view.PanelHeight()));
    // The devices are declared after the view and destroyed before it, so the panels are removed
    // while the site records still exist.
    view.DeleteSite();
}

TEST_F(WindowTest, TitleToolBarAndAutomaticMenu)
{
    // Set before MakeFrame, because the frame decides on the Automatic menu while it is being
    // created.
    m_cfg.AutoEn = 0;
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    EXPECT_TRUE(frame->windowTitle().endsWith("-GUI V1.5"));
    EXPECT_TRUE(frame->windowTitle().startsWith("MultiPylon-Belmoric Build Version "));
    EXPECT_EQ(CMainFrame::GetAppTitle(), CString(frame->windowTitle().toUtf8().constData()));

    // No project: Buffer, disabled, with its picture, and a separator.
    const QList<QAction*> buttons = frame->ToolBar()->actions();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Buffer");
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[0]->icon().isNull());
    EXPECT_TRUE(buttons[1]->isSeparator());
    ASSERT_EQ(frame->CommandEnableTable().size(), 2u);
    EXPECT_EQ(m_boxes.Count(), 0u);

    // AutoEn 0: no Automatic menu; showing it puts it back at its place.
    QMenuBar* bar = frame->menuBar();
    EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Automatic"), -1);
    EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Device"), 0);
    EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Project"), 1);
    // The result is 0 only when asked to hide a menu that is not there; showing it gives 1 even if
    // it is already shown.
    EXPECT_EQ(frame->ShowAutomaticMenu(0), 0);
    EXPECT_EQ(frame->ShowAutomaticMenu(1), 1);
    // The menu must return right behind Settings, not at the end of the bar.
    EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Automatic"), CMainFrame::FindMenuItem(bar, "Settings") + 1);
    EXPECT_EQ(frame->ShowAutomaticMenu(1), 1);
    EXPECT_EQ(frame->ShowAutomaticMenu(0), 1);
    EXPECT_EQ(CMainFrame::FindMenuItem(bar, "Automatic"), -1);
    EXPECT_EQ(CMainFrame::FindMenuItem(nullptr, "Automatic"), -1);
}

TEST(GuiMsgBox, WorkerWaitsForTheBoxOnTheGuiThread)
{
    App();
    CGuiMsgBox::Install();
    // A plain int is enough: the worker sets done after it, and the test reads it only after the
    // join.
    int answer = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = ShowMessageBox("Continue?", "MultiPylon", MB_YESNO | MB_ICONQUESTION);
        done = true;
    });
    // The box runs its own loop on this (GUI) thread; a timer answers it.
    QString shown;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // There is no modal box until the worker's request reaches this thread, so the timer tries
        // again every 10 ms. The click ends the box's loop and lets the worker's call return.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answerer.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000 * kWaitScale));
    worker.join();
    answerer.stop();
    EXPECT_EQ(shown, "Continue?");
    EXPECT_EQ(answer, IDYES);

    // Once the GUI has stopped, a worker gets the safe answer at once.
    CGuiMsgBox::Shutdown();
    std::thread late([&] { answer = ShowMessageBox("Quit?", "MultiPylon", MB_YESNO); });
    // No events are handled during this join, so a call that still waited for a box on this thread
    // would hang here.
    late.join();
    EXPECT_EQ(answer, IDNO);
    // The hook is global; removing it keeps later message boxes away from the box handler that was
    // shut down.
    SetMsgBoxHook(nullptr);
}
