// The report writers over one fixed model (two sites; a socket whose second
// adapter never failed; two codes sharing an error text; a site without
// bottom board) against golden files written from the report formats, and
// the automatic report save with the customer plug-in.
#include "common/CHtmlLogWriter.h"
#include "common/CLogMsg.h"
#include "common/CSysLog.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "site/CReporter.h"
#include "site/CReporterFile.h"
#include "site/IReportlog.h"
#include "support/JsonDoc.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Golden(const std::string& name)
{
    return support::ReadFile((fs::path(__FILE__).parent_path() / "golden" / name).string());
}

using support::ParseJson;

// The text is exactly the styled form of its own value: members sorted by
// key, JsonCpp's indentation, no byte-order mark.
void ExpectStyled(const std::string& text)
{
    Json::StyledWriter w;
    EXPECT_EQ(text, w.write(ParseJson(text)));
}

struct StringSink : IReportlog {
    std::string text;
    void Deliver(const char* line, size_t length) override { text.append(line, length); }
};

SYSTEMTIME FixedTime()
{
    SYSTEMTIME st{};
    st.wYear = 2026, st.wMonth = 12, st.wDay = 14, st.wHour = 20, st.wMinute = 30, st.wSecond = 5;
    return st;
}

class ReportWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rep().SetClock(&FixedTime);
        // The documents of the fixed model carry no imported files.
        Rep().AttachProject(nullptr);
        Rep().AttachDevices(nullptr);
        BuildFixedModel();
    }
    void TearDown() override
    {
        Rep().SetClock(nullptr);
        Rep().ResetProject();
    }
    static CReporter& Rep() { return CReporter::GetInstance(); }

    static void BuildFixedModel()
    {
        ReportProjectInfo info;
        info.projectName = "/work/projects/flash<&>.pyj";
        info.buildVersion = "1.2.3";
        info.buildTime = "2026/12/01 08:00:00";
        info.timeWhenLoad = "2026/12/14 20:00:00";
        info.buildOn = "Linux";
        info.chipName = "W25Q128";
        info.package = "SOP8";
        info.adapter = "ADP-SOP8";
        info.checksum = "0x1234ABCD";
        info.checksumType = "Byte Sum";
        info.description = "demo \"A\"";
        info.author = "QA";
        info.funcMode = "Program Operation";
        info.execPC = "HOST1";
        info.commandSequence = "Erase --> Program --> Verify";
        Rep().SetProjectInfo(info);

        SITEINFO a, b;
        a.strSN = "PSIM0001", a.strAlias = "Site1", a.sktCount = 2;
        b.strSN = "PSIM0002", b.strAlias = "Site2", b.sktCount = 1;
        ASSERT_EQ(Rep().AddSite(&b), 0);
        ASSERT_EQ(Rep().AddSite(&a), 0);
        BottomBoardInfo board;
        board.state = 1;
        std::snprintf(board.name, sizeof board.name, "%s", "BtmBoard-KQ01");
        board.serial = 0x1122334455667788ull;
        Rep().UpdateBottomBoard("PSIM0001", board);

        const AdapterRecord run1[2] = {{10, 1000, 0, 0, 0xA1}, {20, 500, 1, 0, 0x1A2B}};
        const AdapterRecord run2[2] = {{11, 1000, 1, 0, 0xA1}, {21, 500, 2, 0, 0x1A2B}};
        const AdapterRecord run3[2] = {{1, 800, 0, 0, 0xA2}, {22, 500, 2, 0, 0x1A2B}};
        const uint32_t codes1[2] = {0x4000, 0x6074}, codes2[2] = {0x2074, 0x2081}, codes3[2] = {0x4000, 0x4000};
        ASSERT_EQ(Rep().UpdateSite("PSIM0001", codes1, run1, 2), 0);
        ASSERT_EQ(Rep().UpdateSite("PSIM0001", codes2, run2, 2), 0);
        ASSERT_EQ(Rep().UpdateSite("PSIM0001", codes3, run3, 2), 0);
        const AdapterRecord none[1] = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF, UINT64_MAX}};
        const uint32_t pass[1] = {0x4000};
        ASSERT_EQ(Rep().UpdateSite("PSIM0002", pass, none, 1), 0);
    }

    // What the writer appended between the template and the footer.
    static std::string Fragments(const std::function<void(CHtmlLogWriter&)>& write)
    {
        support::TempDir tmp("rep");
        const std::string path = tmp / "r.html";
        CHtmlLogWriter w;
        EXPECT_NE(w.Open(CString(path), 1), 0);
        const size_t base = size_t(w.GetLength());
        write(w);
        w.Close();
        const std::string page = support::ReadFile(path);
        const size_t footer = CHtmlLogWriter::kFooter.size();
        EXPECT_EQ(page.substr(page.size() - footer), std::string(CHtmlLogWriter::kFooter));
        return page.substr(base - footer, page.size() - base);
    }
};

TEST_F(ReportWriters, HtmlFramingsMatchTheGoldenFiles)
{
    EXPECT_EQ(Fragments([](CHtmlLogWriter& w) { EXPECT_EQ(Rep().WriteHtmlReport(w), 0); }), Golden("report.html"));
    EXPECT_EQ(Fragments([](CHtmlLogWriter& w) { EXPECT_EQ(Rep().WriteHtmlLogSection(w), 0); }),
              Golden("runlog_section.html"));
    // The report stamped the model's current time; the JSON documents show it.
    EXPECT_EQ(Rep().GetProjectInfo().currentTime, CString("2026/12/14 20:30:05"));
}

TEST_F(ReportWriters, JsonDocumentsMatchTheGoldenFiles)
{
    ReportProjectInfo info = Rep().GetProjectInfo();
    info.currentTime = "2026/12/14 20:30:05";
    Rep().SetProjectInfo(info);

    std::string report;
    ASSERT_EQ(Rep().GetReportJson(report), 0);
    ExpectStyled(report);
    EXPECT_NE(report.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
    EXPECT_EQ(ParseJson(report), ParseJson(Golden("report_document.json")));

    const std::string done = Rep().GetTaskDoneJson("1F2E", "", "ChangePyj").str();
    ExpectStyled(done);
    EXPECT_EQ(ParseJson(done), ParseJson(Golden("taskdone_document.json")));

    CSysLog events;
    events.AddEvent("E1\r\n");
    events.AddEvent("E2\r\n");
    const std::string load = Rep().GetLoadProjectJson(events, "1F2E").str();
    ExpectStyled(load);
    EXPECT_EQ(ParseJson(load), ParseJson(Golden("loadproject_document.json")));

    const std::string basic = Rep().GetBasicInfoJson().str();
    ExpectStyled(basic);
    EXPECT_EQ(ParseJson(basic), ParseJson(Golden("basicinfo_document.json")));
}

TEST_F(ReportWriters, TextReportAndRunStatusMatchTheGoldenFiles)
{
    StringSink full, detail, brief;
    EXPECT_EQ(Rep().WriteTextReport(full), 0);
    EXPECT_EQ(full.text, Golden("text_report.txt"));
    EXPECT_EQ(Rep().WriteRunStatus(detail, true), 0);
    EXPECT_EQ(detail.text, Golden("runstatus_detail.txt"));
    EXPECT_EQ(Rep().WriteRunStatus(brief, false), 0);
    EXPECT_EQ(brief.text, Golden("runstatus_brief.txt"));
}

TEST_F(ReportWriters, EmptyModelGivesZerosAndNoSiteSections)
{
    Rep().Clear();
    std::string report;
    Rep().GetReportJson(report);
    const Json::Value doc = ParseJson(report);
    EXPECT_EQ(doc["OverallStatistics"]["Pass"].asUInt(), 0u);
    EXPECT_TRUE(doc["OverallStatistics"]["Pass"].isUInt());
    EXPECT_EQ(doc["OverallStatistics"]["YieldRate"].asString(), "0.000%");
    EXPECT_FALSE(doc["OverallStatistics"].isMember("SiteStatistics"));
    EXPECT_TRUE(doc["SktCounter"].isNull());

    StringSink brief;
    Rep().WriteRunStatus(brief, false);
    EXPECT_EQ(brief.text, "Total Pass: 0       \r\nTotal Fail: 0       \r\n");
    const std::string html = Fragments([](CHtmlLogWriter& w) { Rep().WriteHtmlReport(w); });
    EXPECT_NE(html.find("<td width=15%>YieldRate:</td><td>0.000%</td>"), std::string::npos);
    EXPECT_EQ(html.find("SiteSN:"), std::string::npos);
}

TEST(ReportSinks, LinesAreBoundedAndFilesFlushed)
{
    support::TempDir tmp("sink");
    StringSink s;
    s.Print("%s", std::string(2046, 'x').c_str());
    EXPECT_EQ(s.text.size(), 2048u);
    s.Print("%s", std::string(2047, 'x').c_str());
    EXPECT_EQ(s.text.size(), 2048u) << "a longer line is dropped whole";

    CReporterFile closed;
    EXPECT_EQ(closed.Open(CString(tmp / "no/such/dir/f.txt")), -1);
    closed.Print("dropped");   // nothing to write to, nothing happens

    CReporterFile file;
    ASSERT_EQ(file.Open(CString(tmp / "f.txt")), 0);
    file.Print("SKT%d [ %s ]", 1, "x");
    EXPECT_EQ(support::ReadFile(tmp / "f.txt"), "SKT1 [ x ]\r\n") << "flushed at once";
}

TEST(ReportModel, FtpLoginIsNotKept)
{
    struct Case { const char* in; const char* out; } cases[] = {
        {"ftp://user:secret@10.0.0.5:21/dir/a.pyj", "ftp://10.0.0.5:21/dir/a.pyj"},
        {"ftp://u@host/a@b.pyj", "ftp://host/a@b.pyj"},
        {"ftp://host/dir/a@b.pyj", "ftp://host/dir/a@b.pyj"},
        {"/home/p/a@b.pyj", "/home/p/a@b.pyj"},
    };
    for (const Case& c : cases) EXPECT_EQ(CReporter::WithoutLogin(c.in), CString(c.out)) << c.in;
    CReporter::GetInstance().SetProjectLoadInfo("ftp://op:pw@127.0.0.1/x.pyj");
    EXPECT_EQ(CReporter::GetInstance().GetProjectName(), CString("ftp://127.0.0.1/x.pyj"));
    CReporter::GetInstance().ResetProject();
}

} // namespace

namespace {
TEST(ReportModel, ASiteWithoutFittedBoardHasNone)
{
    SITEINFO s;
    s.qwBottomUID = 0;
    for (int state : {-1, 0}) {
        s.iBottomBoard = state;
        EXPECT_EQ(CReporter::BottomBoardOf(s).serial, UINT64_MAX) << state;
    }
    s.iBottomBoard = 1;
    s.qwBottomUID = 0xBB01;
    EXPECT_EQ(CReporter::BottomBoardOf(s).serial, 0xBB01u);
}
} // namespace
