/*
 * Checks the event log and the UID log. CSysLog builds JSON events, writes numbered, time-stamped
 * lines to a file and can push the same text over a socket; CUIDLog turns the UIDs of several
 * sockets into such lines and a JSON record. Settings are read from MultiCfg.ini in the program
 * folder, which the tests point at a temporary folder, so that folder and its settings must exist
 * before InitPush or SaveUID runs. Files are read back and split into number and text, which lets
 * the threaded tests check that lines stay whole, numbered in order and grouped by call.
 */
#include "common/platform/AppDir.h"
#include "common/CMultiCfg.h"
#include "common/CSysLog.h"
#include "common/CUIDLog.h"
#include "common/platform/IniFile.h"
#include "common/ReturnCodes.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program folder in a temporary folder of the test's own.
struct ProgramDir : support::TempDir {
    // The base has created the folder by the time the body runs, so SetAppDir gets a path that
    // exists.
    ProgramDir() : support::TempDir("mp_syslog") { SetAppDir(str()); }
    CString file(const std::string& n) const { return CString(*this / n); }
};

using support::ReadFile;

// The directory order is unspecified, so a caller may rely on the count or on a single file, not
// on positions.
std::vector<fs::path> FilesIn(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

// Lines of a log file: each begins with the time stamp and the number.
std::vector<std::pair<int, std::string>> ParseLines(const std::string& text)
{
    // Matches a date and time in brackets, then a six-digit number in brackets; the number is the
    // only group. What follows is the text, so a line ending in "[000007]abc" gives 7 and "abc".
    static const std::regex head(R"(^\[\d{8}-\d\d:\d\d:\d\d\]\[(\d{6})\])");
    std::vector<std::pair<int, std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        // A last line without a line end is still taken. The position then goes past the size,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        std::smatch m;
        if (std::regex_search(line, m, head)) out.emplace_back(std::stoi(m[1]), line.substr(m[0].length()));
        else out.emplace_back(-1, line);
        // Steps over both characters of the line end. A line without the expected head has been
        // kept under number -1, so a torn line shows up in the checks.
        pos = end + 2;
    }
    return out;
}


// Writes what decides whether InitPush connects. The address is loopback and sits in another
// section than the switch, the method and the port.
void WritePushSettings(const CString& cfg, int enable, int method, int port)
{
    IniWriteInt(cfg, "SysLog", "SysLogEnable", enable);
    IniWriteInt(cfg, "SysLog", "PushMothod", method);
    IniWriteInt(cfg, "SysLog", "Port", port);
    IniWriteString(cfg, "AutoSiteMap", "IPAddr", "127.0.0.1");
}

} // namespace

TEST(SysLog, MakeEventBuildsStyledDocumentInNameOrder)
{
    CSysLog log;
    CString out;
    EXPECT_EQ(log.MakeEvent("CMDDONE", "{\"Site\":\"A1\"}", out), 0);
    std::string s = out.str();
    size_t a = s.find("\"EData\""), b = s.find("\"EName\""), c = s.find("\"ESender\""), d = s.find("\"ETime\"");
    ASSERT_NE(a, std::string::npos);
    // JsonCpp keeps object members sorted by name, so EData comes before EName, ESender and ETime.
    EXPECT_TRUE(a < b && b < c && c < d);
    // First and last line break differ only when there are at least two; with none at all both
    // searches give npos and the check fails.
    EXPECT_NE(s.find('\n'), s.rfind('\n'));   // several lines
    Json::Value doc;
    Json::Reader r;
    ASSERT_TRUE(r.parse(s, doc));
    EXPECT_EQ(doc["EName"].asString(), "CMDDONE");
    EXPECT_EQ(doc["EData"]["Site"].asString(), "A1");
    // Milliseconds come without leading zeros, hence one to three digits at the end.
    EXPECT_TRUE(std::regex_match(doc["ETime"].asString(), std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{1,3})")));

    // A name or data text pasted with quotes stays data, never structure.
    CString tricky;
    // Here the name tries to close its string and add a second EName. Parsed back it must be the
    // same characters as one value.
    log.MakeEvent("X\",\"EName\":\"Y", "\"a\\\"b\"", tricky);
    ASSERT_TRUE(r.parse(tricky.str(), doc));
    EXPECT_EQ(doc["EName"].asString(), "X\",\"EName\":\"Y");
    EXPECT_EQ(doc["EData"].asString(), "a\"b");

    // Data that is not exactly one JSON document, including one with text behind it, leaves the
    // output untouched. An empty name, tested below, does the same.
    for (const char* bad : {"", "not json", "{\"a\":1", "{} trailing"}) {
        CString keep("old");
        log.MakeEvent("CMDDONE", bad, keep);
        EXPECT_EQ(keep, "old") << bad;
    }
    CString keep("old");
    log.MakeEvent("", "{}", keep);
    EXPECT_EQ(keep, "old");
}

TEST(SysLog, LinesAreNumberedFromOnePerFile)
{
    ProgramDir d;
    CSysLog log;
    log.WriteLine("dropped");   // no file yet: nothing written, no crash
    ASSERT_EQ(log.OpenFile(d.file("a.txt")), 1);
    log.WriteLine("first");
    // This text has line breaks of its own, so the test asks for at least two lines and checks
    // that the entry starts with number 2.
    log.WriteLine("{\n   \"x\" : 1\n}\n");
    auto lines = ParseLines(ReadFile(d.path / "a.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<int, std::string>{1, "first"}));
    EXPECT_EQ(lines[1].first, 2);

    ASSERT_EQ(log.OpenFile(d.file("b.txt")), 1);
    log.WriteLine("again");
    EXPECT_EQ(ParseLines(ReadFile(d.path / "b.txt"))[0], (std::pair<int, std::string>{1, "again"}));
    // A failed open also gives up the file that was open before: b.txt is no longer written to.
    EXPECT_EQ(log.OpenFile(d.file("missing/c.txt")), 0);
    EXPECT_FALSE(log.IsOpen());
}

TEST(SysLog, ConcurrentWritersKeepLinesWholeAndNumbersUnique)
{
    ProgramDir d;
    CSysLog log;
    ASSERT_EQ(log.OpenFile(d.file("c.txt")), 1);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&log, t] {
            CString text;
            // The length is 7 for "writer-", 1 for the digit, 1 for the dash and 300 letters, 309
            // in all. Each writer has its own letter, so mixed lines can be told apart.
            text.Format("writer-%d-%s", t, std::string(300, char('a' + t)).c_str());
            for (int i = 0; i < 100; ++i) log.WriteLine(text);
        });
    for (auto& t : ts) t.join();
    auto lines = ParseLines(ReadFile(d.path / "c.txt"));
    ASSERT_EQ(lines.size(), 400u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Numbers must rise in file order, which holds only if taking a number and writing its
        // line are one step for all threads.
        EXPECT_EQ(lines[i].first, int(i + 1));
        ASSERT_EQ(lines[i].second.size(), 309u);
        // The digit at index 7 names the writer; from index 9 on only that writer's letter may
        // occur, a for 0, b for 1.
        char w = lines[i].second[7];
        EXPECT_EQ(lines[i].second.find_first_not_of(char('a' + (w - '0')), 9), std::string::npos);
    }
}

TEST(SysLog, OpenNamesTheFileAfterTheProject)
{
    ProgramDir d;
    fs::create_directories(d.path / "log" / "SysLog");
    struct Case { std::string name; std::string part; };
    // Names up to 140 bytes stay whole, longer ones are cut to 40 characters. The limit counts
    // bytes but the cut counts characters: 47 characters of three bytes are 141 bytes and leave 40
    // characters, 120 bytes. Slashes become underscores, so a name cannot lead out of the folder.
    const Case cases[] = {
        {std::string(140, 'n'), std::string(140, 'n')},
        {std::string(141, 'n'), std::string(40, 'n')},
        {"../../etc/x", ".._.._etc_x"},
        // Multi-byte characters are not cut in half: 47 three-byte characters, 141 bytes.
        {[] { std::string s; for (int i = 0; i < 47; ++i) s += "\xE4\xB8\xAD"; return s; }(),
         [] { std::string s; for (int i = 0; i < 40; ++i) s += "\xE4\xB8\xAD"; return s; }()},
    };
    for (const Case& cs : cases) {
        // Emptied for each case so that the one file found is the one just opened.
        fs::remove_all(d.path / "log" / "SysLog");
        fs::create_directories(d.path / "log" / "SysLog");
        CSysLog log;
        log.Open(CString(cs.name));
        ASSERT_TRUE(log.IsOpen());
        auto files = FilesIn(d.path / "log" / "SysLog");
        ASSERT_EQ(files.size(), 1u);
        std::string fn = files[0].filename().string();
        EXPECT_TRUE(std::regex_match(fn, std::regex("SysLog_(.*)_\\d{8}_\\d{6}\\.txt"))) << fn;
        // "SysLog_" takes 7 characters and the end, underscore, 8 digits, underscore, 6 digits and
        // ".txt", takes 20. What is between them is the project part.
        EXPECT_EQ(fn.substr(7, fn.size() - 7 - 20), cs.part);
    }
    fs::remove_all(d.path / "log");
    CSysLog log;
    log.Open("P");   // the folder is not created by the program
    EXPECT_FALSE(log.IsOpen());
}

TEST(SysLog, JoinEventsReplacesLineEnds)
{
    CSysLog log;
    log.AddEvent("A\r\n");
    log.AddEvent("B");
    CString out("pre\r\n");
    EXPECT_EQ(log.JoinEvents(out), 0);
    // Each line end becomes two visible characters, a backslash and an r. The events are added to
    // the text already in out, whose own line end is replaced as well.
    EXPECT_EQ(out, "pre\\rA\\rB");
    log.ClearEvents();
    CString empty;
    log.JoinEvents(empty);
    EXPECT_EQ(empty, "");
}

TEST(SysLog, PushedEventsReachTheListener)
{
    ProgramDir d;
    support::LoopbackListener lis;
    WritePushSettings(d.file("MultiCfg.ini"), 1, 1, lis.port);
    CSysLog log;
    ASSERT_EQ(log.InitPush(), 0);
    EXPECT_EQ(log.Port, lis.port);
    // The listening socket completes the connection before accept is called, so one thread can
    // play both sides.
    int peer = ::accept(lis.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    CString ev;
    log.MakeEvent("TASKDONE", "[1,2]", ev);
    ASSERT_FALSE(ev.IsEmpty());
    log.WriteLine(ev);   // no file open: pushed only
    // The pushed text has no time stamp, number or line end, so exactly the event's length is
    // expected. TCP may deliver it in pieces, and MSG_WAITALL waits for all of them.
    std::string got(size_t(ev.GetLength()), '\0');
    ASSERT_EQ(::recv(peer, got.data(), got.size(), MSG_WAITALL), ssize_t(got.size()));
    EXPECT_EQ(got, ev.str());

    // A second load connects afresh.
    ASSERT_EQ(log.InitPush(), 0);
    int peer2 = ::accept(lis.fd, nullptr, nullptr);
    ASSERT_GE(peer2, 0);
    // Must arrive at the second connection, which has replaced the first.
    log.WriteLine("x");
    char c = 0;
    ASSERT_EQ(::recv(peer2, &c, 1, MSG_WAITALL), 1);
    EXPECT_EQ(c, 'x');
    ::close(peer);
    ::close(peer2);
}

TEST(SysLog, PushConnectFailureAndDisabledPush)
{
    ProgramDir d;
    int closedPort;
    {
        // The listener lives only inside this block. Afterwards its port number is known but
        // nobody listens there, so connecting fails.
        support::LoopbackListener gone;
        closedPort = gone.port;
    }
    WritePushSettings(d.file("MultiCfg.ini"), 1, 1, closedPort);
    // The folder is made here because OpenFile does not create missing folders.
    ASSERT_EQ(::mkdir((d.path / "log").c_str(), 0755), 0);
    CSysLog log;
    EXPECT_EQ(log.InitPush(), rcode::kFailed);
    CString want;
    want.Format("Connect IP:127.0.0.1, Port:%d Failed", closedPort);
    EXPECT_EQ(log.GetLastMsg(), want);
    // Events still reach the file.
    ASSERT_EQ(log.OpenFile(d.file("log/e.txt")), 1);
    log.WriteLine("kept");
    EXPECT_EQ(ParseLines(ReadFile(d.path / "log" / "e.txt"))[0].second, "kept");

    // Push method 1 without the log switch: never connected, nothing sent, no error result.
    support::LoopbackListener lis;
    WritePushSettings(d.file("MultiCfg.ini"), 0, 1, lis.port);
    CSysLog off;
    EXPECT_EQ(off.InitPush(), 0);
    off.WriteLine("y");
    pollfd p{lis.fd, POLLIN, 0};
    // A result of 0 means that no connection attempt was waiting after 50 ms.
    EXPECT_EQ(::poll(&p, 1, 50), 0);
}

// --- UID log ---

TEST(UIDLog, SwapTable)
{
    // The fields are the byte count, the UID as hex text, the end type, the swap unit in bytes and
    // the expected text.
    struct Case { int n; const char* in; int endType; int unit; const char* out; };
    // End type 0 reverses the bytes inside each unit, while the two digits of a byte stay in
    // order: with unit 3, 010203 040506 becomes 030201 060504. End type 1 changes nothing. A unit
    // larger than the UID, 8 for 4 bytes, reverses it whole, and units of 1, 0 or below leave it
    // alone.
    const Case cases[] = {
        {4, "11223344", 0, 4, "44332211"},
        {4, "11223344", 1, 4, "11223344"},
        {4, "11223344", 0, 8, "44332211"},
        {4, "01020304", 0, 2, "02010403"},
        {4, "01020304", 0, 1, "01020304"},
        {4, "01020304", 0, 0, "01020304"},
        {6, "010203040506", 0, 3, "030201060504"},
        {6, "010203040506", 0, 4, "010203040506"},   // not a multiple: left as it is
        {0, "", 0, 2, ""},
        {4, "0102", 0, 2, "0102"},                   // shorter than its count: left as it is
        {4, "01020304", 0, -2, "01020304"},
    };
    for (const Case& c : cases) {
        CString t(c.in);
        CUIDLog::SwapUID(c.n, t, c.endType, c.unit);
        EXPECT_EQ(t, c.out) << c.in << " unit " << c.unit;
    }
}

TEST(UIDLog, SaveUIDWritesLinesAndRecord)
{
    ProgramDir d;
    CUIDLog log;
    ASSERT_EQ(log.OpenFile(d.file("uid.txt")), 1);
    // Eight slots of 4 bytes, one per socket. The first holds 11 22 33 44, and each further slot
    // is higher by one in every byte.
    uint8_t uids[8 * 4] = {};
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 4; ++i) uids[s * 4 + i] = uint8_t(0x11 * (i + 1) + s);
    UIDSetting proj{1, 0, 0, 4};
    CString out("untouched");
    // The first mask, 0x05, selects sockets 1 and 3, and the second, 0x01, marks only socket 1 as
    // passed. That gives one PASS and one FAIL line.
    ASSERT_EQ(log.SaveUID(out, "A1", 4, 0x05, 0x01, uids, 1, proj), 0);
    auto lines = ParseLines(ReadFile(d.path / "uid.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<int, std::string>{1, "RESULT:PASS,LEN:4,UID:44332211"}));
    // A failed socket is logged with length 0 and no UID, although its slot holds bytes.
    EXPECT_EQ(lines[1], (std::pair<int, std::string>{2, "RESULT:FAIL,LEN:0,UID:"}));
    Json::Value rec;
    Json::Reader r;
    ASSERT_TRUE(r.parse(out.str(), rec));
    // Only passed sockets enter the record, numbered from 1.
    ASSERT_EQ(rec["UIDInfo"].size(), 1u);
    EXPECT_EQ(rec["UIDInfo"][0]["SKTIDX"].asInt(), 1);
    EXPECT_EQ(rec["UIDInfo"][0]["UID"].asString(), "44332211");
    EXPECT_NE(out.str().find("\"SiteAlias\" : \"testkeyvalue\""), std::string::npos);
    EXPECT_NE(out.str().find("\"SiteSN\" : \"testkeyvalue\""), std::string::npos);

    // Nothing passed: the record text stays as it was.
    CString keep("untouched");
    // Mask 0x03 with no pass bits writes two more lines, numbers 3 and 4. GetLineNumber gives the
    // next number to be used, so 5.
    ASSERT_EQ(log.SaveUID(keep, "A1", 4, 0x03, 0x00, uids, 1, proj), 0);
    EXPECT_EQ(keep, "untouched");
    EXPECT_EQ(log.GetLineNumber(), 5);
}

TEST(UIDLog, ContentModeAndSettingsRecord)
{
    ProgramDir d;
    IniWriteInt(d.file("MultiCfg.ini"), "UID", "UIDContentMode", 1);
    IniWriteInt(d.file("MultiCfg.ini"), "UID", "EndType", 1);
    CUIDLog log;
    ASSERT_EQ(log.OpenFile(d.file("uid.txt")), 1);
    uint8_t uids[16] = {};
    // Mask 0x02 selects the second socket. With 2 bytes per UID its slot starts at index 2.
    uids[2] = 0xAB;
    uids[3] = 0xCD;
    CString out;
    UIDSetting none;
    // The file's end type 1: no swap.
    ASSERT_EQ(log.SaveUID(out, "A1", 2, 0x02, 0x02, uids, 0, none), 0);
    // The settings record's values win over the file when one is given.
    CMultiCfg cfg;
    // End type 0 with unit 2 swaps the pair, so the second line shows CDAB where the first, under
    // the file's end type 1, shows ABCD.
    cfg.EndType = 0;
    cfg.SwapUnit = 2;
    log.SetCfg(&cfg);
    ASSERT_EQ(log.SaveUID(out, "A1", 2, 0x02, 0x02, uids, 0, none), 0);
    auto lines = ParseLines(ReadFile(d.path / "uid.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "[Site:A1]Skt=2: RESULT:PASS,LEN:2,UID:ABCD");
    EXPECT_EQ(lines[1].second, "[Site:A1]Skt=2: RESULT:PASS,LEN:2,UID:CDAB");
    // Without a UID array the call fails before it can read from it.
    EXPECT_EQ(log.SaveUID(out, "A1", 2, 1, 1, nullptr, 0, none), rcode::kFailed);
}

TEST(UIDLog, SitesWritingAtOnceKeepTheirLinesTogether)
{
    ProgramDir d;
    CUIDLog log;
    ASSERT_EQ(log.OpenFile(d.file("uid.txt")), 1);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&log, t] {
            uint8_t uids[8 * 4];
            // Every byte of a UID is the same, 10, 20, 30 or 40 by thread, so swapping cannot hide
            // which thread wrote a line.
            std::memset(uids, 0x10 * (t + 1), sizeof uids);
            UIDSetting proj{1, 0, 1, 0};
            for (int i = 0; i < 25; ++i) {
                CString out;
                log.SaveUID(out, "S", 4, 0xFF, 0xFF, uids, 1, proj);
            }
        });
    for (auto& t : ts) t.join();
    auto lines = ParseLines(ReadFile(d.path / "uid.txt"));
    // 4 threads, 25 calls each and 8 sockets per call make 800 lines.
    ASSERT_EQ(lines.size(), 800u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, int(i + 1));
        // Eight lines of one call come from the same site.
        EXPECT_EQ(lines[i].second.substr(22, 2), lines[i - i % 8].second.substr(22, 2));
    }
}
