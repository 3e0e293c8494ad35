// The reporter and run-status windows on the offscreen platform: Clear
// Statistic only in mode 1, the Save path and its ".html", Detail/Brief, and
// a refresh while hidden.
#include "devlink/SITEINFO.h"
#include "site/CReporter.h"
#include "site/ui/CDlgReporter.h"
#include "site/ui/CDlgRunStatus.h"
#include "support/ShellTestSupport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace shelltest;

namespace {

// Each test starts from one site, PSIM0001, with a single failure already counted, because SetUp
// feeds one result code into the reporter. The reporter is a process-wide singleton, so TearDown
// resets it to keep one test's counts out of the next.
class ReportWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        SITEINFO s;
        s.strSN = "PSIM0001", s.strAlias = "Site1", s.sktCount = 1;
        Rep().AddSite(&s);
        Count(0x2074);
    }
    void TearDown() override { Rep().ResetProject(); }
    static CReporter& Rep() { return CReporter::GetInstance(); }
    // Reports one socket's result. With 0x2074 it adds one failure, which the brief text lists
    // under Program Fail; a second call brings the totals to 2.
    static void Count(uint32_t code)
    {
        const AdapterRecord adp[1] = {{1, 100, 0, 0, 0xAD01}};
        const uint32_t codes[1] = {code};
        Rep().UpdateSite("PSIM0001", codes, adp, 1);
    }
};

TEST_F(ReportWindows, ClearStatisticOnlyInModeOne)
{
    // Mode 0 shows the same statistics but leaves the Clear button disabled.
    CDlgReporter fromOperation(0, &Rep());
    EXPECT_FALSE(fromOperation.ClearButton()->isEnabled());
    EXPECT_TRUE(fromOperation.TextBox()->toPlainText().contains("AllSite: Pass=0         Fail=1"));

    CDlgReporter fromMain(1, &Rep());
    ASSERT_TRUE(fromMain.ClearButton()->isEnabled());
    {
        // Answers the question with IDNO. Its scope ends before the IDYES recorder is made, so
        // yes.Texts() holds only the second question.
        MsgBoxRecorder no(IDNO);
        fromMain.OnClearStatistic();
        EXPECT_EQ(Rep().SiteCount(), 1u) << "declined";
    }
    MsgBoxRecorder yes(IDYES);
    QTest::mouseClick(fromMain.ClearButton(), Qt::LeftButton);
    EXPECT_EQ(yes.Texts(), std::vector<std::string>{"Are you sure to clear the statistic?"});
    EXPECT_EQ(Rep().SiteCount(), 0u);
    // Clearing also rebuilds the open window's text: the site section is gone and the totals are
    // back at 0.
    EXPECT_FALSE(fromMain.TextBox()->toPlainText().contains("SiteSN"));
    EXPECT_TRUE(fromMain.TextBox()->toPlainText().contains("AllSite: Pass=0         Fail=0"));
}

TEST_F(ReportWindows, SaveAddsHtmlToANameWithoutExtension)
{
    TempDir tmp("repwin");
    // Only a name with no extension gains .html: plain becomes plain.html, while kept.htm and
    // report.txt are written under the names chosen.
    struct Case { std::string chosen, written; } cases[] = {
        {tmp / "plain", tmp / "plain.html"},
        {tmp / "kept.htm", tmp / "kept.htm"},
        {tmp / "report.txt", tmp / "report.txt"},
    };
    for (const Case& c : cases) {
        CDlgReporter dialog(1, &Rep());
        QString opened;
        dialog.SetPathPicker([&](QWidget*) { return QString::fromStdString(c.chosen); });
        dialog.SetFileOpener([&](const QString& p) { opened = p; });
        MsgBoxRecorder boxes;
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        EXPECT_TRUE(std::filesystem::exists(c.written)) << c.chosen;
        // The opener gets the final name, including an added extension, not the name that was
        // picked.
        EXPECT_EQ(opened.toStdString(), c.written);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save Reporter Successfully"});
        EXPECT_NE(support::ReadFile(c.written).find("SiteSN:PSIM0001"), std::string::npos);
    }
    // Cancelled: nothing; a folder that does not exist: the failure box.
    CDlgReporter dialog(1, &Rep());
    bool opened = false;
    dialog.SetFileOpener([&](const QString&) { opened = true; });
    dialog.SetPathPicker([](QWidget*) { return QString(); });
    MsgBoxRecorder boxes;
    dialog.OnSave();
    EXPECT_EQ(boxes.Count(), 0u);
    dialog.SetPathPicker([&](QWidget*) { return QString::fromStdString(tmp / "no/such/r"); });
    dialog.OnSave();
    // The same recorder covers the cancelled save, which added no box, so the failure is the only
    // entry.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save Reporter Failed"});
    EXPECT_FALSE(opened);
}

TEST_F(ReportWindows, RunStatusTogglesAndRefreshesWhileHidden)
{
    QWidget owner;
    owner.resize(600, 400);
    CDlgRunStatus status(&Rep(), &owner);
    EXPECT_TRUE(status.TextBox()->toPlainText().isEmpty()) << "empty until the first refresh";
    EXPECT_EQ(status.DetailButton()->text(), "Detail");

    QTest::mouseClick(status.DetailButton(), Qt::LeftButton);
    EXPECT_TRUE(status.Detail());
    EXPECT_EQ(status.DetailButton()->text(), "Brief");
    EXPECT_TRUE(status.TextBox()->toPlainText().contains("Project Basic Information"));
    QTest::mouseClick(status.DetailButton(), Qt::LeftButton);
    EXPECT_EQ(status.DetailButton()->text(), "Detail");
    EXPECT_EQ(status.TextBox()->toPlainText(), "Total Pass: 0       \nTotal Fail: 1       \nProgram Fail:1\n");

    // Hidden, a posted refresh still rebuilds the text.
    status.hide();
    Count(0x2074);
    ASSERT_TRUE(PostMessage(&status, TMSG_REFRESHRUNSTATUS, 0, 0));
    // PostMessage only queues the refresh; the text changes once the events are processed, here
    // from 1 failure to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(status.TextBox()->toPlainText(), "Total Pass: 0       \nTotal Fail: 2       \nProgram Fail:2\n");

    // The button sits 1 pixel above the bottom, the text box 2 above it.
    status.show();
    status.resize(300, 250);
    QCoreApplication::processEvents();
    // QRect::bottom() is y + height - 1, so with a height of 250 and a gap of 1 pixel the button's
    // last row is 248.
    EXPECT_EQ(status.DetailButton()->geometry().bottom(), 250 - 1 - 1);
    // For the text box, bottom() + 1 is the first row below it, which lies 2 pixels above the
    // button's top.
    EXPECT_EQ(status.TextBox()->geometry().bottom() + 1, status.DetailButton()->y() - 2);
}

} // namespace
