// The plain rules behind the windows: grid, title, start-up, status texts
// and log text.
#include "shell/CAppStartup.h"
#include "shell/CCommandTable.h"
#include "shell/CFrameTitle.h"
#include "ui/CLogText.h"
#include "common/CHtmlLogWriter.h"
#include "common/CMultiCfg.h"
#include "common/CrashDump.h"
#include "devlink/CDevMng.h"
#include "shell/COEMBase.h"
#include "common/platform/AppDir.h"
#include "site/ui/CSiteGrid.h"
#include "ui/CStatusText.h"
#include "support/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

// Checks plain layout, text, start-up and log rules by calling class functions directly and
// comparing the results with fixed values, so no window has to be created. Many tests walk a table
// of cases and stream the input into the failure message. Cases that need settings, templates or
// logs on disk write them into a temporary folder. The core start runs in a child process and
// reports through its exit code. The log tests cover both directions: text is formatted with a
// level and stamp, then lines are read back from HTML, finally from a file that the log writer
// itself produced.
TEST(SiteGrid, LayoutForSiteCounts)
{
    // With 10-pixel gaps a slot repeats every 310 across and 180 down. Four columns give 4 x 300 +
    // 3 x 10 = 1230, two rows 2 x 170 + 10 = 350, three rows 530.
    const int w = 300, h = 170;
    struct Case {
        int sites;
        // Placeholders fill up the last row of four, and an empty grid still gets one full row.
        // Six sites take 2, nine take 3.
        int placeholders;
        // Placeholders raise this count just up to the minimum of four: six sites give 6 slots,
        // not 8.
        int slotCount;
        // The starting height stops at two rows here: nine sites begin at 350 and reach 530 when
        // laid out.
        GridSize initial;
        GridSize laidOut;
    } cases[] = {
        {0, 4, 4, {1230, 170}, {1230, 170}},
        {1, 3, 4, {1230, 170}, {1230, 170}},
        {4, 0, 4, {1230, 170}, {1230, 170}},
        {6, 2, 6, {1230, 350}, {1230, 350}},
        {9, 3, 9, {1230, 350}, {1230, 530}},   // the third row grows the scroll size
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSiteGrid::PlaceholderCount(c.sites), c.placeholders) << c.sites;
        EXPECT_EQ(CSiteGrid::SlotCount(c.sites), c.slotCount) << c.sites;
        EXPECT_EQ(CSiteGrid::InitialScrollSize(c.sites, w, h), c.initial) << c.sites;
        EXPECT_EQ(CSiteGrid::LaidOutSize(c.sites, w, h), c.laidOut) << c.sites;
        EXPECT_EQ((c.sites + c.placeholders) % 4, 0) << c.sites;
    }
    // Slots run left to right, then down, with 10-pixel gaps.
    EXPECT_EQ(CSiteGrid::SlotRect(0, w, h), (GridRect{0, 0, 300, 170}));
    // Slot 3 is the last column: left 3 x 310 = 930, right 930 + 300 = 1230, the full grid width.
    EXPECT_EQ(CSiteGrid::SlotRect(3, w, h), (GridRect{930, 0, 1230, 170}));
    EXPECT_EQ(CSiteGrid::SlotRect(4, w, h), (GridRect{0, 180, 300, 350}));
    EXPECT_EQ(CSiteGrid::SlotRect(7, w, h), (GridRect{930, 180, 1230, 350}));
    // Slot 8 opens the third row at 2 x 180 = 360. Its bottom, 530, is the laid-out height
    // expected above for nine sites, so the two calculations must change together.
    EXPECT_EQ(CSiteGrid::SlotRect(8, w, h), (GridRect{0, 360, 300, 530}));
}

TEST(FrameTitle, WithAndWithoutCustomFile)
{
    TempDir tmp("title");
    const std::string dir = tmp.str();
    const CString version = "MultiPylon-Belmoric Build Version 7";
    struct Case {
        const char* customIni;   // null: no file
        const char* title;
    } cases[] = {
        {nullptr, "MultiPylon-Belmoric Build Version 7-GUI V1.5"},
        {"[Config]\r\nTitle=Line 3\r\n", "MultiPylon-Belmoric Build Version 7Line 3-GUI V1.5"},
        {"[Config]\r\nOther=1\r\n", "MultiPylon-Belmoric Build Version 7-GUI V1.5"},
        {"[Other]\r\nTitle=x\r\n", "MultiPylon-Belmoric Build Version 7-GUI V1.5"},
    };
    for (const Case& c : cases) {
        // Clears the file of the previous case, so a null entry really runs without one. Removing
        // a file that does not exist is no error here.
        std::filesystem::remove(dir + "/custom.ini");
        if (c.customIni) WriteFile(dir + "/custom.ini", c.customIni);
        // The custom text goes straight behind the version with no separator, hence "7Line 3" in
        // the second case. A missing file, section or key gives the same title as no custom text.
        CString custom = CFrameTitle::GetCustomTitle(dir.c_str());
        EXPECT_STREQ(CFrameTitle::Make(version, custom, "V1.5").GetString(), c.title);
    }
    // The custom part holds at most 127 characters.
    WriteFile(dir + "/custom.ini", "[Config]\r\nTitle=" + std::string(300, 'x') + "\r\n");
    EXPECT_EQ(CFrameTitle::GetCustomTitle(dir.c_str()).GetLength(), 127);
    // A folder named custom.ini is no file.
    std::filesystem::remove(dir + "/custom.ini");
    // The file has to be removed first, because a folder cannot be created while its name is
    // taken.
    std::filesystem::create_directory(dir + "/custom.ini");
    EXPECT_TRUE(CFrameTitle::GetCustomTitle(dir.c_str()).IsEmpty());
}

TEST(Startup, ConnectChoiceAndServerLine)
{
    // AutoEn and AutoScan set together win over AutoConnect and give None. Otherwise AutoConnect
    // decides between ScanAndConnect and SiteManager; AutoScan alone does not suppress the
    // connection, as the 0, 1, 1 row shows.
    struct Case { int autoEn, autoScan, autoConnect; CAppStartup::Connect want; } cases[] = {
        {1, 1, 0, CAppStartup::Connect::None},
        {1, 1, 1, CAppStartup::Connect::None},
        {1, 0, 1, CAppStartup::Connect::ScanAndConnect},
        {0, 1, 1, CAppStartup::Connect::ScanAndConnect},
        {1, 0, 0, CAppStartup::Connect::SiteManager},
        {0, 0, 0, CAppStartup::Connect::SiteManager},
    };
    for (const Case& c : cases) {
        CMultiCfg cfg;
        cfg.AutoEn = c.autoEn;
        cfg.AutoScanAndConnect = c.autoScan;
        cfg.AutoConnect = c.autoConnect;
        EXPECT_EQ(CAppStartup::ChooseConnect(cfg), c.want) << c.autoEn << c.autoScan << c.autoConnect;
    }
    EXPECT_TRUE(CAppStartup::IsServerCommandLine("MultiPylon /Server Port=60000"));
    // The switch is found as a case-sensitive substring, with no need for a blank before it or a
    // word end after it.
    EXPECT_TRUE(CAppStartup::IsServerCommandLine("x/Servery"));
    EXPECT_FALSE(CAppStartup::IsServerCommandLine("MultiPylon /server"));
    EXPECT_TRUE(CAppStartup::NeedsLanguageLibrary("Chinese"));
    // The language name must match exactly; a different case or a trailing blank is enough to
    // refuse it.
    for (const char* other : {"chinese", "Chinese ", "English", ""}) EXPECT_FALSE(CAppStartup::NeedsLanguageLibrary(other));
    // Writable arrays are needed because argv holds char*, to which a string literal does not
    // convert.
    char a0[] = "MultiPylon", a1[] = "/Server", a2[] = "Port=1";
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(CAppStartup::JoinCommandLine(3, argv), "MultiPylon /Server Port=1");
}

// The start of the core, in a process of its own since it arms the crash handler
// for the whole process: a library loaded at start that puts its own fault
// handler in place does not keep it, and the device manager's brand object
// is the one the program gets, made from the settings.
TEST(Startup, CoreStartArmsTheCrashHandlerAfterLibrariesAndMakesTheManagersBrand)
{
    // In the threadsafe style the child runs this test again from its top, so it creates its own
    // folder and settings file before it reaches the exit statement.
    TempDir tmp("core");
    const std::string dir = tmp.str();
    WriteFile(dir + "/MultiCfg.ini", "[OEM]\r\nOEMName=Tamsword\r\nBuildVersion=B77\r\n");
    // A fresh process: a fork of this one would inherit the threads of the
    // earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the verdict out of the child as a sum of bits, for example 5 for a
    // replaced handler plus a wrong brand. Bit 4 is examined only after the pointer checks, so a
    // null brand object is not dereferenced.
    EXPECT_EXIT(
        {
            SetAppDir(dir);
            CDevMng mng;
            COEMBase* oem = CAppStartup::StartCore(mng, [] {
                // What a library's constructor may do.
                struct sigaction own {};
                // A lambda without captures converts to the plain function pointer that sa_handler
                // takes. StartCore has to arm its own handler after this callback, or this one
                // would stay in place and set bit 1.
                own.sa_handler = [](int) {};
                ::sigaction(SIGSEGV, &own, nullptr);
                ::sigaction(SIGABRT, &own, nullptr);
            });
            int failures = 0;
            for (int sig : {SIGSEGV, SIGABRT}) {
                // Passing null as the new action makes sigaction report the current handler
                // without changing it.
                struct sigaction cur {};
                ::sigaction(sig, nullptr, &cur);
                // The flag is tested first, because sa_sigaction is meaningful only with
                // SA_SIGINFO set; it may share storage with sa_handler.
                if (!(cur.sa_flags & SA_SIGINFO) || cur.sa_sigaction != UnhandledExceptionHandler) failures |= 1;
            }
            if (!oem || oem != mng.GetOEM()) failures |= 2;
            else if (oem->GetBrandName() != "Tamsword" || oem->GetBuildVersion() != "B77") failures |= 4;
            ::_exit(failures);
        },
        ::testing::ExitedWithCode(0), "")
        << "1: crash handler replaced, 2: not the manager's brand, 4: wrong brand";
}

TEST(StatusText, ConnectionTextAndProgress)
{
    // Zero sites mean demo mode only while no lost sites are passed as the second argument.
    EXPECT_STREQ(CStatusText::ConnectedText(0).GetString(), "Demo Mode");
    EXPECT_STREQ(CStatusText::ConnectedText(1).GetString(), "1 Site Connected");
    EXPECT_STREQ(CStatusText::ConnectedText(99).GetString(), "99 Sites Connected");
    // Sites whose programmers are lost are no demo.
    EXPECT_STREQ(CStatusText::ConnectedText(0, 4).GetString(), "0 Sites Connected");
    // Singular or plural follows the connected count, not the lost one.
    EXPECT_STREQ(CStatusText::ConnectedText(1, 3).GetString(), "1 Site Connected");
    // The -1 is a marker that no valid percentage can equal, used again below to show that a
    // refused call leaves the output alone.
    int p = -1;
    EXPECT_TRUE(CStatusText::ProgressPercent(50, 200, &p));
    EXPECT_EQ(p, 25);
    EXPECT_TRUE(CStatusText::ProgressPercent(0xFFFFFFFFu, 0xFFFFFFFFu, &p));   // no 32-bit overflow
    EXPECT_EQ(p, 100);
    p = -1;
    // A total of zero returns false instead of dividing, and p keeps its old value.
    EXPECT_FALSE(CStatusText::ProgressPercent(3, 0, &p));
    EXPECT_EQ(p, -1);
    EXPECT_EQ(CStatusText::TextProgressBarWidth(200, 0, 100, 0), 0);
    EXPECT_EQ(CStatusText::TextProgressBarWidth(200, 0, 100, 100), 200);
    EXPECT_EQ(CStatusText::TextProgressBarWidth(150, 0, 100, 33), 49);    // 1.5 x 33 truncated
    EXPECT_EQ(CStatusText::TextProgressBarWidth(200, 5, 5, 5), 0);       // empty range
}

TEST(CommandTable, Rows)
{
    EXPECT_EQ(CCommandTable::Rows()[3].id, 32786u);
    EXPECT_STREQ(CCommandTable::FindById(32787)->menuText, "Information...");
    EXPECT_EQ(CCommandTable::FindById(32779)->bitmapId, CCommandTable::FindById(32785)->bitmapId);
    // Index 17 still yields a row to read, one whose id is 0.
    EXPECT_EQ(CCommandTable::FindByIndex(17)->id, 0u);
    EXPECT_EQ(CCommandTable::OperationCode(3), 66u);
    EXPECT_EQ(CCommandTable::OperationCode(4), 53u);
    EXPECT_EQ(CCommandTable::OperationCode(0), 0u);
}

namespace {
// Turns variable arguments into the va_list that CLogText takes. The result is held in a local so
// that va_end runs before the return.
bool Format(std::string& out, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool ok = CLogText::FormatText(out, fmt, ap);
    va_end(ap);
    return ok;
}
bool Stamped(std::string& out, int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool ok = CLogText::FormatStamped(out, level, fmt, ap);
    va_end(ap);
    return ok;
}
} // namespace

TEST(LogText, ColoursLettersAndLimits)
{
    // Levels 4 and 7 have no look of their own and fall back to the colour and letter of level 0.
    struct Case { int level; uint32_t colour; char letter; } cases[] = {
        {0, 0x000000, 'N'}, {1, 0x0C95CD, 'W'}, {2, 0x0000FF, 'E'}, {4, 0x000000, 'N'}, {7, 0x000000, 'N'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLogText::LevelColor(c.level), c.colour) << c.level;
        EXPECT_EQ(CLogText::LevelLetter(c.level), c.letter) << c.level;
    }
    std::string out;
    // 2045 characters is the longest text accepted; one more makes the call return false.
    EXPECT_TRUE(Format(out, "%s", std::string(2045, 'a').c_str()));
    EXPECT_EQ(out.size(), 2045u);
    EXPECT_FALSE(Format(out, "%s", std::string(2046, 'a').c_str()));

    ASSERT_TRUE(Stamped(out, 7, "value %d%%", 5));
    // "[YYYY/MM/DD hh:mm:ss-N]" is 23 characters.
    ASSERT_GE(out.size(), 23u);
    EXPECT_EQ(out[0], '[');
    // The bracket, date, blank and time take 1 + 10 + 1 + 8 = 20 characters, so the level starts
    // at index 20 and the message at 23.
    EXPECT_EQ(out.substr(20, 3), "-N]");
    EXPECT_EQ(out.substr(23), "value 5%\r\n");
    // 2030 characters would fit as plain text, but the 23-character stamp brings them to 2053,
    // past the limit.
    EXPECT_FALSE(Stamped(out, 0, "%s", std::string(2030, 'b').c_str()));
}

TEST(LogText, FilterReRead)
{
    // Mixes the line forms the reader must cope with: stamps with and without milliseconds, bare
    // lines and lines in tags, entities, and continuation lines that start with a blank.
    const std::string file =
        "<html><body>\n"
        "<p>[2024/05/01 10:00:00.001-N]Start of run</p><br/>\n"
        "[2024/05/01 10:00:01.002-W][Site:Sim01]Adapter low\n"
        " continuation of Sim01 &amp; more\n"
        "[2024/05/01 10:00:02.003-E][Site:Sim02]Program failed 100%\n"
        " continuation of Sim02\n"
        "plain text line that is skipped\n"
        "[2024/05/01 10:00:03-E]Short stamp error\n"
        "<p class='logtime'> [2024/05/01 10:00:04-W] &nbsp;</p><p class = 'logwarning'>[Site:Sim01]html&nbspline&nbsp&amp;</p><br/>\n";
    std::vector<std::pair<int, std::string>> got;
    auto add = [&](int level, const std::string& text) { got.emplace_back(level, text); };

    // Seven lines count, continuations included; the opening tags and the unstamped plain line are
    // dropped.
    EXPECT_EQ(CLogFilterReader::ReadText(file, "", false, add), 7);
    ASSERT_EQ(got.size(), 7u);
    // The stamp and text of separate paragraphs join into one line, and &nbsp is decoded even
    // without its semicolon.
    EXPECT_EQ(got[6], (std::pair<int, std::string>{1, "[2024/05/01 10:00:04-W][Site:Sim01]html line &"}));
    EXPECT_EQ(got[0], (std::pair<int, std::string>{0, "[2024/05/01 10:00:00.001-N]Start of run"}));
    // A continuation has no stamp, so it takes the level of the record before it, here 1 from the
    // W line.
    EXPECT_EQ(got[2], (std::pair<int, std::string>{1, " continuation of Sim01 & more"}));
    EXPECT_EQ(got[3].first, 2);
    EXPECT_EQ(got[3].second, "[2024/05/01 10:00:02.003-E][Site:Sim02]Program failed 100%");
    EXPECT_EQ(got[5].first, 2);

    got.clear();
    // Records without any site tag pass this filter too, so six of the seven lines remain.
    CLogFilterReader::ReadText(file, "[Site:Sim01]", true, add);
    // Sim02's record goes; its continuation line stays (it carries no site tag).
    std::vector<std::string> texts;
    for (auto& g : got) texts.push_back(g.second);
    EXPECT_EQ(texts, (std::vector<std::string>{"[2024/05/01 10:00:00.001-N]Start of run",
                                               "[2024/05/01 10:00:01.002-W][Site:Sim01]Adapter low",
                                               " continuation of Sim01 & more", " continuation of Sim02",
                                               "[2024/05/01 10:00:03-E]Short stamp error",
                                               "[2024/05/01 10:00:04-W][Site:Sim01]html line &"}));
    EXPECT_EQ(CLogFilterReader::Read("/nonexistent/run.html", "", false, add), -1);
}

// A run log read back through the filter gives the lines written to it and
// nothing of its template: neither the shipped template's script nor a
// script or style a template carries inside its body.
TEST(LogText, FilterReadsOnlyTheLogLinesOfTheRunLog)
{
    TempDir tmp("filter");
    const std::string dir = tmp.str();
    ASSERT_FALSE(BinDir().empty());
    // The bracketed script and style lines begin much like log records or continuations, so a
    // reader that looked at line starts alone could report them.
    const std::string scriptInBody =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<style>\r\n [x] { color: red; }\r\n</style>\r\n</head>\r\n<body>\r\n"
        "<script>\r\n  var shown = [1, 2];\r\n [0].forEach(f);\r\n</script><style> p {}\r\n</style>\r\n<div>\r\n"
        "<hr/>\r\n</div>\r\n</body>\r\n</html>";
    struct Case {
        const char* name;
        std::string appDir;   // where data/LogTemplet.html is taken from
    };
    WriteFile(dir + "/own/data/LogTemplet.html", scriptInBody);
    const Case cases[] = {{"shipped template", BinDir()}, {"script in the body", dir + "/own"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must precede Open, since the writer takes its template from the application folder.
        SetAppDir(c.appDir);
        const std::string path = dir + "/run.html";
        {
            // The inner block destroys the writer before the file is read back.
            CHtmlLogWriter writer;
            ASSERT_EQ(writer.Open(CString(path), 0), 1);
            writer.WriteLogText(0, "[Site:Sim01] first", 18);
            writer.WriteLogText(1, " second  with blanks", 20);
            // Logged text that looks like a script element must come back as text and not be
            // skipped along with the template's real scripts.
            writer.WriteLogText(2, "<script>third</script>", 22);
        }
        std::vector<std::string> got;
        EXPECT_EQ(CLogFilterReader::Read(CString(path), "", false,
                                         [&](int, const std::string& text) { got.push_back(text); }),
                  3);
        // Stops the test here on a wrong count, before the indexing below could run past the end.
        ASSERT_EQ(got.size(), 3u);
        // Searches within the line, because what is read back also carries a stamp that changes
        // from run to run.
        EXPECT_NE(got[0].find("[Site:Sim01] first"), std::string::npos) << got[0];
        EXPECT_NE(got[1].find("second  with blanks"), std::string::npos) << got[1];
        EXPECT_NE(got[2].find("<script>third</script>"), std::string::npos) << got[2];
    }
}
