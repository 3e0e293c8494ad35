// The site panel on the offscreen platform: status line, socket colours, the
// one-socket panel, the adapter area and its menu, the statistics of remote
// jobs and the messages to the operation window.
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "site/SiteMessages.h"
#include "site/ui/CDlgSite.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

#include "ui/CTextProgress.h"

using namespace shelltest;

namespace {

const QColor kGreen(0x00, 0xB0, 0x50);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kYellow(0xDC, 0xDC, 0x42);
const QColor kGrey(0xF0, 0xF0, 0xF0);

// A window that keeps the messages posted to it.
class MessageTarget : public QWidget {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != CWinMsgEvent::EventType()) return QWidget::event(e);
        auto* m = static_cast<CWinMsgEvent*>(e);
        got.push_back({m->Message(), m->WParam(), m->LParam()});
        return true;
    }
    struct Msg {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Msg> got;
};

class DlgSiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        target = std::make_unique<MessageTarget>();
        record.strSN = "PSIM0001";
        record.strAlias = "Site1";
        record.strType = "ZT4700";
        record.sktCount = 8;
        panel = std::make_unique<CDlgSite>();
        ShellSiteInfo info;
        info.sn = record.strSN;
        info.alias = record.strAlias;
        info.model = record.strType;
        info.record = &record;
        panel->SetSiteInfo(info);
        panel->SetOperation(66, target.get());
        record.pDlg = panel.get();
        record.dwCurOp = 66;
        panel->RefreshSiteInfo();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        record.pDlg = nullptr;
        panel.reset();
        GDevMng().m_cfg.InsertionCheckShowPassWhenICOut = 0;
    }
    // Messages the panel posts while it handles one are handled on the next turn.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    MsgBoxRecorder boxes{IDOK};
    SITEINFO record;
    std::unique_ptr<MessageTarget> target;
    std::unique_ptr<CDlgSite> panel;
};

TEST_F(DlgSiteTest, StatusLineTakesTextsUpToTheLimitInTheLevelsColour)
{
    const std::string longest(2046, 'x');
    std::thread([&] { panel->Print(2, "%s", longest.c_str()); }).join();
    Settle();
    EXPECT_EQ(panel->StatusText().size(), 2046);
    EXPECT_EQ(panel->StatusColor(), kRed);
    const std::string tooLong(2047, 'y');
    panel->Print(1, "%s", tooLong.c_str());
    Settle();
    EXPECT_EQ(panel->StatusText().toStdString(), longest);
    panel->Print(1, "Adapter %d", 3);
    Settle();
    EXPECT_EQ(panel->StatusText(), "Adapter 3");
    EXPECT_EQ(panel->StatusColor(), QColor(0xCD, 0x95, 0x0C));
    // A line wider than the panel shows its start; all of it is in the log.
    panel->Print(2, "%s failed, %s", "Program", "the programmer is not connected");
    Settle();
    const QString shown = panel->findChild<QLineEdit*>("1078")->text();
    EXPECT_TRUE(shown.startsWith("Program f")) << shown.toStdString();
    EXPECT_EQ(panel->StatusText(), "Program failed, the programmer is not connected");
}

// Lines a worker posts just before the panel closes are never shown; their
// texts are freed with the panel (the leak check of sanitizer builds fails
// the program otherwise).
TEST_F(DlgSiteTest, LinesQueuedWhenThePanelClosesAreFreed)
{
    std::thread([&] {
        panel->Print(0, "Download %d", 1);
        panel->Print(2, "Download %s", "failed");
    }).join();
    record.pDlg = nullptr;
    panel.reset();
    QCoreApplication::processEvents();
}

TEST_F(DlgSiteTest, SocketIndicatorsShowPassFailBusyInactive)
{
    const uint32_t words[8] = {2, 4, 1, 0, 2, 2, 2, 2};
    record.sktActive[4] = 0;
    EXPECT_EQ(panel->SetSktResult(words, 0), -3);
    EXPECT_EQ(panel->SetSktResult(words, 9), -3);
    std::thread([&] { EXPECT_EQ(panel->SetSktResult(words, 8), 0); }).join();
    Settle();
    EXPECT_EQ(panel->IndicatorColor(0), kGreen);
    EXPECT_EQ(panel->IndicatorColor(1), kRed);
    EXPECT_EQ(panel->IndicatorColor(2), kYellow);
    EXPECT_EQ(panel->IndicatorColor(3), kGrey);
    EXPECT_EQ(panel->IndicatorColor(4), kGrey);   // inactive socket: its word is 0
    EXPECT_EQ(record.sktResult[4], 0u);

    // The insertion check with its option swaps pass and fail.
    GDevMng().m_cfg.InsertionCheckShowPassWhenICOut = 1;
    record.dwCurOp = 57;
    panel->SetSktResult(words, 8);
    Settle();
    EXPECT_EQ(panel->IndicatorColor(0), kRed);
    EXPECT_EQ(panel->IndicatorColor(1), kGreen);
    EXPECT_EQ(panel->StatusText(), "InsertionCheck (ColorSwap:TRUE)");
}

TEST_F(DlgSiteTest, OneSocketSiteColoursThePanelAndKeepsItsAdapter)
{
    record.sktCount = 1;
    panel->RefreshSiteInfo();
    Settle();
    EXPECT_TRUE(panel->IsAdapterChecked(0));
    for (int i = 1; i < 8; ++i) EXPECT_FALSE(panel->findChild<QCheckBox*>(QString::number(1064 + i))->isVisibleTo(panel.get()));
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(panel->IsIndicatorVisible(i));
    panel->OnMenuCommand(ID_ADAPTER_ACTIVE_NONE);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.texts[0], "It's forbidden to disable the adapter when it's only has one");
    EXPECT_EQ(record.sktActive[0], 1);
    const uint32_t failed[1] = {4};
    panel->SetSktResult(failed, 1);
    Settle();
    EXPECT_EQ(panel->SingleSocketResult(), 4u);
    PostMessage(panel.get(), TMSG_SITEICSTATE, 8);
    Settle();
    EXPECT_EQ(panel->SingleSocketResult(), 8u);
}

TEST_F(DlgSiteTest, AdapterAreaLocksAndUnlocksWithItsMenu)
{
    Settle();
    // Bound to the site: locked, the menu offers to unlock.
    EXPECT_FALSE(panel->IsAdapterEditable(0));
    EXPECT_EQ(panel->AdapterMenuText(), "Adapter Active Enable");
    panel->OnMenuCommand(ID_ADAPTER_ACTIVE_TOGGLE);
    Settle();
    EXPECT_TRUE(panel->IsAdapterEditable(0));
    EXPECT_EQ(panel->AdapterMenuText(), "Adapter Active Disable");
    panel->findChild<QCheckBox*>("1066")->click();
    EXPECT_EQ(record.sktActive[2], 0);
    panel->OnMenuCommand(ID_ADAPTER_ACTIVE_TOGGLE);
    Settle();
    EXPECT_FALSE(panel->IsAdapterEditable(0));
    panel->OnMenuCommand(ID_ADAPTER_ACTIVE_NONE);
    Settle();
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(panel->IsAdapterChecked(i));
    panel->OnMenuCommand(ID_ADAPTER_ACTIVE_ALL);
    Settle();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(panel->IsAdapterChecked(i));
    // The programmer's mask (after an option download) comes as a message.
    panel->PostAdpEnable(0x05);
    Settle();
    EXPECT_EQ(std::vector<int>({panel->IsAdapterChecked(0), panel->IsAdapterChecked(1), panel->IsAdapterChecked(2)}),
              (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(record.sktActive[1], 0);
}

// The remote server's job thread hands the panel its start and end and
// waits until the panel has handled them; the end's result is 0 for a pass.
TEST_F(DlgSiteTest, RemoteJobUpdatesStatisticsOnly)
{
    support::LogCapture logs;
    auto fromJobThread = [&](UINT message, uint32_t operation, int32_t result) {
        std::atomic<bool> done{false};
        std::thread job([&] {
            record.pDlg.load()->SendServerJobMsg(message, operation, result);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        job.join();
    };
    target->got.clear();
    fromJobThread(TMSG_SERVERCMDSTART, 67, 0);
    EXPECT_EQ(record.dwCurOp, 67u);
    Settle();
    EXPECT_EQ(panel->StatusText(), "Start Verify");
    EXPECT_EQ(panel->IndicatorColor(0), kYellow);
    // The remote server counts the results itself.
    record.passCount[1] = 5;
    record.failCount[1] = 3;
    fromJobThread(TMSG_SERVERCMDEND, 67, 0);
    EXPECT_TRUE(logs.Has("[Site:Site1]Verify pass", 0));
    EXPECT_FALSE(logs.Has("Verify failed"));
    QTest::qWait(20);
    Settle();
    EXPECT_EQ(panel->FieldText(1072), "5");
    EXPECT_EQ(panel->FieldText(1073), "3");
    EXPECT_EQ(panel->FieldText(1074), "8");
    EXPECT_EQ(panel->FieldText(1075), "62.50%");
    EXPECT_EQ(panel->FieldText(1076), "37.50%");
    EXPECT_EQ(panel->StatusText(), "End Verify");
    ASSERT_FALSE(target->got.empty());
    EXPECT_EQ(target->got.back().message, TMSG_UPDATESTATISTIC);
    EXPECT_EQ(target->got.back().wParam, 66u);
    EXPECT_EQ(target->got.back().lParam, 0);

    target->got.clear();
    panel->OnMenuCommand(ID_RESET_COUNTER);
    Settle();
    EXPECT_EQ(panel->FieldText(1074), "0");
    EXPECT_EQ(panel->FieldText(1075), "0.00%");
    ASSERT_EQ(target->got.size(), 1u);
    EXPECT_EQ(target->got[0].message, TMSG_UPDATESTATISTIC);

    // A job that failed (-38): its end says so.
    fromJobThread(TMSG_SERVERCMDSTART, 67, 0);
    fromJobThread(TMSG_SERVERCMDEND, 67, -38);
    EXPECT_TRUE(logs.Has("[Site:Site1]Verify failed", 2));
}

TEST_F(DlgSiteTest, AFinishedJobShowsItsFailuresOnTheBarAndStatusLine)
{
    const QColor amber(0xCD, 0x95, 0x0C);
    const struct {
        const char* name;
        uint32_t words[8];
        const char* word;   // after the percentage
        QColor bar;
        bool statusRed;
    } cases[] = {
        {"all pass", {2, 2, 2, 2, 2, 2, 2, 2}, "", QColor(60, 170, 60), false},
        {"one fails", {2, 2, 2, 2, 4, 2, 2, 2}, "1 FAIL", amber, false},
        {"every socket fails", {4, 4, 4, 4, 4, 4, 4, 4}, "FAIL", kRed, true},
        {"the active sockets fail", {4, 4, 0, 0, 0, 0, 0, 0}, "FAIL", kRed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->SendServerJobMsg(TMSG_SERVERCMDSTART, 66, 0);
        Settle();
        EXPECT_TRUE(panel->Progress()->ResultWord().isEmpty());   // a new job clears the last verdict
        std::memcpy(record.sktResult, c.words, sizeof c.words);
        PostMessage(panel.get(), TMSG_SERVERCMDEND, 66, 0);
        QTest::qWait(20);
        Settle();
        EXPECT_EQ(panel->Progress()->ResultWord(), c.word);
        EXPECT_EQ(panel->Progress()->PaintedBarColor(), c.bar);
        // The job's own texts stay; only their colour tells the failure.
        EXPECT_EQ(panel->StatusText(), "End Program");
        EXPECT_EQ(panel->StatusColor() == kRed, c.statusRed);
    }
}

TEST_F(DlgSiteTest, StartWithoutProjectIsRefused)
{
    record.dwProjDownloaded = 0;
    QTest::mouseClick(panel->findChild<QPushButton*>("1016"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(panel->StatusText(), "Please load project first!");
    EXPECT_TRUE(panel->IsStartEnabled());
    EXPECT_FALSE(panel->Job().IsWorkerRunning());
}

} // namespace
