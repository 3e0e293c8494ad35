#include "common/CHtmlLogWriter.h"
#include "common/LogFolders.h"
#include "support/LogTestUtil.h"
#include "common/ReturnCodes.h"

#include <ctime>
#include <thread>

using namespace logtest;

namespace {
class LogFolders : public LogFixture {
protected:
    void Ini(const std::string& body) { WriteFile(tmp.path / "MultiCfg.ini", "[Log]\r\n" + body); }
};
} // namespace

TEST_F(LogFolders, LoadLogConfigTable)
{
    struct Case {
        const char* ini;   // null: no file
        int rc;
        std::string root;
        uint64_t limit;
        int days;
    } cases[] = {
        {nullptr, 0, tmp.str() + "/log", 1048576, 0},
        {"LogPath=./log\r\nLogSize=0\r\nLogDay=7\r\n", 0, "./log", 0, 7},
        {"LogPath=D:\\logs\\line1\r\nLogSize=4096\r\n", 0, "D:/logs/line1", 4096ull * 1048576, 0},
        {"LogSize=-1\r\n", 0, tmp.str() + "/log", 0, 0},
        {"LogPath=\r\nLogSize=9\r\nLogDay=3\r\n", -3, tmp.str() + "/log", 0, 0},   // earlier values stay
        {"LogPath=./log\r\nLogSize=2\r\nLogDay=-1\r\n", 0, "./log", 2 * 1048576, 0},
    };
    for (const Case& c : cases) {
        fs::remove(tmp.path / "MultiCfg.ini");
        if (c.ini) Ini(c.ini);
        EXPECT_EQ(LoadLogConfig(), c.rc) << (c.ini ? c.ini : "none");
        EXPECT_EQ(GetLogPath(), c.root) << (c.ini ? c.ini : "none");
        EXPECT_EQ(CLogMsg::GetRollOverLimit(), c.limit) << (c.ini ? c.ini : "none");
        EXPECT_EQ(GetLogExpiryDays(), c.days);
    }
}

// Settings that would lose logs or put them outside the program keep their
// defaults; the run log says so once it is open.
TEST_F(LogFolders, CarelessSettingsKeepTheDefaultsAndSaySo)
{
    WriteFile(tmp.path / "data" / "LogTemplet.html", "<html><body><div>" + std::string(CHtmlLogWriter::kFooter));
    struct Case {
        const char* ini;
        const char* note;
    } cases[] = {
        {"LogPath=\r\n", "[Log] LogPath Is Empty, The Logs Are Written To "},
        {"LogPath=./log\r\nLogDay=-1\r\n", "[Log] LogDay -1 Is Below 0, No Log Folder Is Deleted"},
        {"LogPath=./log\r\nLogDay=-30\r\n", "[Log] LogDay -30 Is Below 0, No Log Folder Is Deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        fs::remove_all(tmp.path / "log");
        fs::create_directories(tmp.path / "log" / "2024-03-05");
        fs::create_directories(tmp.path / "log" / "2020-01-01");
        WriteFile(tmp.path / "log" / "2020-01-01" / "log_01-02-03.html", "old");
        // A root from an earlier start does not hide the fallback.
        Ini("LogPath=" + tmp.str() + "/elsewhere\r\n");
        LoadLogConfig();
        Ini(c.ini);
        LogCapture sink{support::kDetached};
        CLogMsg owner;
        EXPECT_EQ(StartRunLog(&owner, &sink), 0);
        const std::string runLog = owner.GetLogFilePath().str();
        EXPECT_EQ(fs::path(runLog).parent_path().parent_path().filename(), "log");
        EXPECT_EQ(runLog.rfind(tmp.str(), 0), 0u) << runLog;
        EXPECT_TRUE(fs::exists(tmp.path / "log" / "2020-01-01" / "log_01-02-03.html"));
        std::string html;   // the run log writes blanks as &nbsp
        for (const char* t = c.note; *t; ++t) html += *t == ' ' ? std::string("&nbsp") : std::string(1, *t);
        EXPECT_NE(ReadFile(runLog).find(html), std::string::npos);
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_NE(sink.lines.back().text.find(c.note), std::string::npos);
        CLogMsg::CloseLog();
    }
}

TEST_F(LogFolders, DayFolderUnderRelativeAndAbsoluteRoots)
{
    fs::create_directories(tmp.path / "log");
    fs::create_directories(tmp.path / "abs");
    struct Case {
        std::string root;
        std::string folder;
        int rc;
    } cases[] = {
        {"./log", tmp.str() + "/./log/2024-03-05", 0},
        {tmp.str() + "/abs", tmp.str() + "/abs/2024-03-05", 0},
        {tmp.str() + "/abs", tmp.str() + "/abs/2024-03-05", 0},   // exists already
        {tmp.str() + "/gone", tmp.str() + "/gone/2024-03-05", -40},
    };
    for (const Case& c : cases) {
        Ini("LogPath=" + c.root + "\r\n");
        ASSERT_EQ(LoadLogConfig(), 0);
        CString folder;
        EXPECT_EQ(CreateLogFolder(folder, "2024-03-05"), c.rc) << c.root;
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(GetCurrentLogFolder(), c.folder);
        EXPECT_EQ(fs::is_directory(c.folder), c.rc == 0);
    }
}

// Ages come from the folders' creation time against an injected "now".
TEST_F(LogFolders, ExpiryTable)
{
    enum Kind { Dir, File, Link };
    constexpr long kDay = 86400;
    struct Case {
        const char* name;
        Kind kind;
        long age;
        int days;
        bool deleted;
    } cases[] = {
        {"2024-03-05", Dir, 8 * kDay + 60, 7, true},
        {"2024-03-05", Dir, 7 * kDay + 23 * 3600, 7, false},
        {"2024-03-05", Dir, 400 * kDay, 0, false},        // LogDay 0 keeps everything
        {"notes", Dir, 400 * kDay, 7, false},             // not a day folder
        {"2024-13-05", Dir, 400 * kDay, 7, false},
        {".2024-03-05", Dir, 400 * kDay, 7, false},
        {"2024-03-05", File, 400 * kDay, 7, false},
        {"2024-03-05", Link, 400 * kDay, 7, false},       // a link is never followed nor removed
    };
    fs::path outside = tmp.path / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "keep.txt", "keep");
    int row = 0;
    for (const Case& c : cases) {
        fs::path root = tmp.path / ("root" + std::to_string(row++));
        fs::create_directories(root);
        Ini("LogPath=" + root.string() + "\r\nLogDay=" + std::to_string(c.days) + "\r\n");
        ASSERT_EQ(LoadLogConfig(), 0);
        std::time_t before = std::time(nullptr);
        fs::path entry = root / c.name;
        if (c.kind == Dir) {
            fs::create_directories(entry / "sub");
            WriteFile(entry / "log_08-07-06.html", "x");
            WriteFile(entry / "sub" / "ro.txt", "x");
            fs::permissions(entry / "sub" / "ro.txt", fs::perms::owner_read);
            fs::permissions(entry / "sub", fs::perms::owner_read | fs::perms::owner_exec);
            fs::create_directory_symlink(outside, entry / "link");
        } else if (c.kind == File) {
            WriteFile(entry, "x");
        } else {
            fs::create_directory_symlink(outside, entry);
        }
        EXPECT_EQ(DeleteExpiredLogs(before + c.age), 0) << row;
        EXPECT_EQ(!fs::exists(fs::symlink_status(entry)), c.deleted) << c.name << " row " << row;
        EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep") << row;
    }

    Ini("LogPath=" + (tmp.path / "missing").string() + "\r\nLogDay=3\r\n");
    ASSERT_EQ(LoadLogConfig(), 0);
    EXPECT_EQ(DeleteExpiredLogs(), rcode::settings::kLogRootUnlisted);
}

TEST_F(LogFolders, SiteLogNamesLinesAndReopen)
{
    fs::create_directories(tmp.path / "log");
    Ini("LogPath=./log\r\n");
    ASSERT_EQ(LoadLogConfig(), 0);
    CString folder;
    ASSERT_EQ(CreateLogFolder(folder, "2024-03-05"), 0);

    OpenSiteLog("", "proj");
    OpenSiteLog("Site A", "");
    PrintSiteLog(0, "", "x");
    CloseSiteLog("");
    EXPECT_EQ(GetSiteLogPath("Site A"), "");

    OpenSiteLog("Site A", "proj");
    std::string first = std::string(folder.GetString()) + "/proj-SiteLog-08-07-06-Site A.txt";
    EXPECT_EQ(GetSiteLogPath("Site A"), first);
    PrintSiteLog(1, "Site A", "n=%d %s", 5, "%d");
    FixedTime().wSecond = 7;
    OpenSiteLog("Site A", "other");   // already open: nothing changes
    EXPECT_EQ(GetSiteLogPath("Site A"), first);
    CLogMsg().EnableTimeStamp(0);
    PrintSiteLog(7, "Site A", "quiet");
    PrintSiteLog(0, "Site A", "%s", std::string(2047 - 23, 'x').c_str());
    PrintSiteLog(0, "Site B", "no log");
    EXPECT_EQ(ReadFile(first), "[2024/03/05 08:07:06.045-W]n=5 %d\r\n" + std::string(23, ' ') + "quiet\r\n");

    CloseSiteLog("Site A");
    EXPECT_EQ(GetSiteLogPath("Site A"), "");
    PrintSiteLog(0, "Site A", "after close");
    OpenSiteLog("Site A", "proj");
    EXPECT_EQ(GetSiteLogPath("Site A"), std::string(folder.GetString()) + "/proj-SiteLog-08-07-07-Site A.txt");
    EXPECT_EQ(ReadFile(first), "[2024/03/05 08:07:06.045-W]n=5 %d\r\n" + std::string(23, ' ') + "quiet\r\n");
    CloseSiteLog("Site A");

    // An alias or project name with separators stays one file in the folder.
    OpenSiteLog("../x/y", "a\\b");
    EXPECT_EQ(GetSiteLogPath("../x/y"), std::string(folder.GetString()) + "/a_b-SiteLog-08-07-07-.._x_y.txt");
    EXPECT_TRUE(fs::exists(GetSiteLogPath("../x/y").GetString()));
    CloseSiteLog("../x/y");
}

TEST_F(LogFolders, SiteLogLinesFromTwoThreadsStayWhole)
{
    fs::create_directories(tmp.path / "log");
    Ini("LogPath=./log\r\n");
    ASSERT_EQ(LoadLogConfig(), 0);
    CString folder;
    ASSERT_EQ(CreateLogFolder(folder, "d"), 0);
    OpenSiteLog("S1", "p");
    std::string path = GetSiteLogPath("S1").GetString();
    std::string pad(300, 'p');
    auto writer = [&](char tag) {
        for (int i = 0; i < 2000; ++i) PrintSiteLog(0, "S1", "%c%s%c", tag, pad.c_str(), tag);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    CloseSiteLog("S1");
    std::string bytes = ReadFile(path);
    size_t lines = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t end = bytes.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string text = bytes.substr(pos + 27, end - pos - 27);
        ASSERT_EQ(text.size(), pad.size() + 2);
        ASSERT_TRUE((text.front() == 'a' || text.front() == 'b') && text.back() == text.front());
        pos = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 4000u);
}

TEST_F(LogFolders, StartSequenceOpensTheRunLogInTodaysFolder)
{
    WriteFile(tmp.path / "data" / "LogTemplet.html", "<html><body><div>" + std::string(CHtmlLogWriter::kFooter));
    fs::create_directories(tmp.path / "log");
    Ini("LogPath=./log\r\n");
    LogCapture sink{support::kDetached};
    CLogMsg owner;
    EXPECT_EQ(StartRunLog(&owner, &sink), 0);
    std::string expected = tmp.str() + "/./log/2024-03-05/log_08-07-06.html";
    EXPECT_EQ(owner.GetLogFilePath(), expected);
    EXPECT_EQ(CLogMsg::GetSink(), &sink);
    owner.PrintLog(0, "started");
    EXPECT_NE(ReadFile(expected).find("started"), std::string::npos);

    // A root that does not exist: both failures are shown, lines still reach the sink.
    Ini("LogPath=" + tmp.str() + "/nowhere\r\n");
    sink.lines.clear();
    EXPECT_EQ(StartRunLog(&owner, &sink), rcode::kFailed);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_NE(sink.lines[0].text.find("Sorry,Open Log File Error, Log Path=" + tmp.str() + "/nowhere/2024-03-05/"),
              std::string::npos);
    EXPECT_NE(sink.lines[1].text.find("Sorry, Can't Find Log Path " + tmp.str() + "/nowhere/2024-03-05"),
              std::string::npos);
}
