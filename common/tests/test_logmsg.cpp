/*
 * Checks where a line printed through a log object ends up: in an HTML page just ahead of its
 * fixed footer, in a sink, and in server mode at a remote receiver too. The file, the sink, the
 * time stamp switch and the roll-over limit belong to the process, so the objects a test creates
 * share what InitLog set up. Tests built on RunLog put the page template on disk first, then open
 * the log, print, and compare bytes. Expected texts count on a clock standing at 2024/03/05
 * 08:07:06.045 unless a test changes it.
 */
#include "common/CChecksumOutput.h"
#include "common/CHtmlLogWriter.h"
#include "support/LogTestUtil.h"
#include "common/ReturnCodes.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

using namespace logtest;

namespace {
const std::string kFooter(CHtmlLogWriter::kFooter);
// Defined after kFooter because objects in one source file are initialised in the order they
// stand, and this one copies the footer.
const std::string kTemplate = "<!DOCTYPE html>\r\n<html><body><div>\r\n" + kFooter;

// Fixture for tests that need a log file. SetUp leaves the log closed, so a test can choose its
// own sink or path when it opens it.
class RunLog : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        WriteFile(tmp.path / "data" / "LogTemplet.html", kTemplate);
        logPath = (tmp.path / "log_08-07-06.html").string();
    }
    // On failure ASSERT_EQ leaves this helper but not the test that called it, so the test goes on
    // with the failure recorded.
    void Open(CBaseView* sink = nullptr) { ASSERT_EQ(CLogMsg::InitLog(&owner, logPath.c_str(), sink), 0); }
    std::string File() const { return ReadFile(logPath); }
    CLogMsg owner;
    std::string logPath;
};

// Builds the exact bytes a PrintLog line adds to the page. The time stops at whole seconds here,
// while the sink's prefix has milliseconds. The html argument must already be escaped, with a
// blank written as &nbsp without a semicolon.
std::string Paragraph(const char* letter, const char* cls, const std::string& html)
{
    return std::string("<p class='logtime'> [2024/03/05 08:07:06-") + letter + "] &nbsp;</p><p class = '" + cls +
           "'>" + html + "</p><br/>\r\n";
}

size_t Count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    // Resumes after the whole match, so matches do not overlap. The needle must not be empty: it
    // would be found again at the same position and the loop would not end.
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
    return n;
}
} // namespace

TEST_F(RunLog, NewFileIsTheTemplateAndALineGoesBeforeTheFooter)
{
    Open();
    EXPECT_EQ(File(), kTemplate);
    EXPECT_EQ(owner.GetLogFilePath(), logPath);

    owner.PrintLog(LOG_WARNING, "a b<c>&'\"");
    // Cuts off the footer, since a new line goes between the body and the footer and both must
    // stay as they were.
    std::string body = kTemplate.substr(0, kTemplate.size() - kFooter.size());
    EXPECT_EQ(File(), body + Paragraph("W", "logwarning", "a&nbspb&lt;c&gt;&amp;&#39;&quot;") + kFooter);

    // Level 7 has no letter of its own and is written as a normal line, N with lognormal.
    owner.PrintLog(7, "x");
    EXPECT_EQ(File(), body + Paragraph("W", "logwarning", "a&nbspb&lt;c&gt;&amp;&#39;&quot;") +
                          Paragraph("N", "lognormal", "x") + kFooter);
}

TEST_F(RunLog, PrefixLettersAndWhereEachLevelGoes)
{
    LogCapture sink{support::kDetached};
    Open(&sink);
    // Level 5 looks like a normal line but reaches the sink with its number unchanged. With
    // LOG_FILE_ONLY set the line stays out of the sink, and the 1 combined with it does not make
    // it a warning: the file shows N, not W.
    struct Case {
        int level;
        const char* letter;
        const char* cls;
        bool toSink;
    } cases[] = {{0, "N", "lognormal", true},
                 {1, "W", "logwarning", true},
                 {2, "E", "logerror", true},
                 {5, "N", "lognormal", true},
                 {LOG_FILE_ONLY | 1, "N", "lognormal", false}};
    for (const Case& c : cases) {
        sink.lines.clear();
        // The level number makes the paragraph unique in a file that keeps growing through the
        // loop, so a match cannot come from an earlier case.
        std::string text = "level " + std::to_string(c.level);
        owner.PrintLog(c.level, "%s", text.c_str());
        if (c.toSink) {
            ASSERT_EQ(sink.lines.size(), 1u) << c.level;
            EXPECT_EQ(sink.lines[0].level, c.level);
            EXPECT_EQ(sink.lines[0].text, "[2024/03/05 08:07:06.045-" + std::string(c.letter) + "]" + text + "\r\n");
        } else {
            EXPECT_TRUE(sink.lines.empty()) << c.level;
        }
        std::string para = Paragraph(c.letter, c.cls, "level&nbsp" + std::to_string(c.level));
        EXPECT_NE(File().find(para), std::string::npos) << c.level;
    }

    // An object with its file switch off reaches the sink only.
    CLogMsg quiet;
    // This object did not call InitLog, yet its line reaches the sink, because Open installed that
    // for the whole process.
    quiet.EnableLogFile(0);
    quiet.PrintLog(0, "not in the file");
    EXPECT_EQ(File().find("not&nbspin"), std::string::npos);
    EXPECT_EQ(sink.lines.back().text, "[2024/03/05 08:07:06.045-N]not in the file\r\n");
}

TEST_F(RunLog, TimeStampSwitchIsProcessWide)
{
    LogCapture sink{support::kDetached};
    Open(&sink);
    CLogMsg a, b;
    EXPECT_EQ(a.EnableTimeStamp(0), 0);
    EXPECT_EQ(b.IsTimeStampEnabled(), 0);
    b.PrintLog(1, "x");
    ASSERT_EQ(sink.lines.size(), 1u);
    // With the switch off the prefix is 23 blanks. The level letter goes along with the time, so
    // the text alone no longer shows that this is a warning.
    EXPECT_EQ(sink.lines[0].text, std::string(23, ' ') + "x\r\n");
    // The file's own time line does not depend on the switch.
    EXPECT_NE(File().find(Paragraph("W", "logwarning", "x")), std::string::npos);
}

TEST_F(RunLog, LongestLineKeptAndFirstDropped)
{
    LogCapture sink{support::kDetached};
    Open(&sink);
    // Prefix, text and the closing line end may take 2048 characters together. With the
    // 27-character stamp the longest text is 2046 - 27 = 2019, as 27 + 2019 + 2 = 2048; with 23
    // blanks it is 2023. One character more drops the line.
    struct Case {
        int timeStamp;
        size_t prefix;
    } cases[] = {{1, 27}, {0, 23}};
    for (const Case& c : cases) {
        owner.EnableTimeStamp(c.timeStamp);
        sink.lines.clear();
        std::string kept(2046 - c.prefix, 'k'), dropped(2047 - c.prefix, 'd');
        std::string before = File();
        // A line that is too long is dropped whole, not cut, and the file misses it too, although
        // its own layout does not use the sink's prefix.
        owner.PrintLog(0, "%s", dropped.c_str());
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_EQ(File(), before);
        owner.PrintLog(0, "%s", kept.c_str());
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0].text.size(), 2048u);
        EXPECT_NE(File().find(kept + "</p>"), std::string::npos);
    }
}

TEST_F(RunLog, TextIsNeverUsedAsAFormat)
{
    LogCapture sink{support::kDetached};
    Open(&sink);
    auto remote = std::make_shared<CaptureRemote>();
    SetRemoteOutput(remote);
    SetServerMode(1);
    // Here the percent signs arrive as an argument, and in Warning below as the message itself.
    // Both must come out character for character: a later stage that used the finished line as a
    // format would look for arguments that are not there.
    owner.PrintLog(0, "%s", "50%s %d%n");
    CChecksumOutput out(&owner);
    EXPECT_EQ(out.Warning("%d%%"), 0);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].text, "[2024/03/05 08:07:06.045-N]50%s %d%n\r\n");
    EXPECT_EQ(sink.lines[1].text, "[2024/03/05 08:07:06.045-W]%d%%\r\n");
    ASSERT_EQ(remote->lines.size(), 2u);
    EXPECT_EQ(remote->lines[0].text, "ALL|[2024/03/05 08:07:06.045-N]50%s %d%n\r\n");
    EXPECT_NE(File().find(">50%s&nbsp%d%n</p>"), std::string::npos);
}

TEST_F(RunLog, ServerModeForwardingAndClosing)
{
    LogCapture sink{support::kDetached};
    Open(&sink);
    auto remote = std::make_shared<CaptureRemote>();
    SetRemoteOutput(remote);

    // Mode 0 forwards nothing, mode 1 forwards lines and progress, and mode 2 forwards progress
    // alone.
    struct Case {
        int mode;
        bool lines;
        bool progress;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}};
    for (const Case& c : cases) {
        remote->lines.clear();
        remote->progress.clear();
        SetServerMode(c.mode);
        owner.PrintLog(2, "m%d", c.mode);
        // Two lines are printed per mode but mode 1 expects one at the remote, because a file-only
        // line is not forwarded.
        owner.PrintLog(LOG_FILE_ONLY, "file only");
        owner.SetProgress(3, 10);
        owner.SetProgress(0, 0);
        EXPECT_EQ(remote->lines.size(), c.lines ? 1u : 0u) << c.mode;
        EXPECT_EQ(remote->progress.size(), c.progress ? 1u : 0u) << c.mode;
        if (c.progress) {
            EXPECT_EQ(remote->progress[0], "ALL|3/10");
        }
    }
    // The sink's progress list is not cleared between modes, so 3 means one call per mode: the
    // local sink gets progress even in mode 0.
    EXPECT_EQ(sink.progress.size(), 3u);   // (0, 0) is never forwarded

    // The main window parks the sink while it closes: lines still reach the
    // file but neither the sink nor the clients; declining brings both back.
    SetServerMode(1);
    remote->lines.clear();
    sink.lines.clear();
    CLogMsg::ParkSink();
    EXPECT_EQ(CLogMsg::IsClosing(), 1);
    owner.PrintLog(0, "while closing");
    EXPECT_TRUE(remote->lines.empty());
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_NE(File().find("while&nbspclosing"), std::string::npos);
    CLogMsg::UnparkSink();
    owner.PrintLog(0, "back");
    EXPECT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(remote->lines.size(), 1u);

    // Once removed, the remote sink gets nothing more.
    SetRemoteOutput(nullptr);
    owner.PrintLog(0, "gone");
    EXPECT_EQ(remote->lines.size(), 1u);
}

TEST_F(RunLog, OpenFailureIsReportedAndLinesStillReachTheSink)
{
    LogCapture sink{support::kDetached};
    std::string bad = (tmp.path / "missing" / "log.html").string();
    // The sink has to be in place although InitLog fails, because the error message itself arrives
    // through it as a level 2 line, and so does the line printed afterwards.
    EXPECT_EQ(CLogMsg::InitLog(&owner, bad.c_str(), &sink), rcode::kFailed);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].level, 2);
    EXPECT_EQ(sink.lines[0].text, "[2024/03/05 08:07:06.045-E]Sorry,Open Log File Error, Log Path=" + bad + "\r\n");
    EXPECT_FALSE(CLogMsg::GetRunLogWriter());
    owner.PrintLog(0, "still shown");
    EXPECT_EQ(sink.lines.size(), 2u);

    // An empty path: sink only, no file.
    EXPECT_EQ(CLogMsg::InitLog(&owner, "", &sink), 0);
    EXPECT_EQ(CLogMsg::GetSink(), &sink);
    EXPECT_FALSE(CLogMsg::GetRunLogWriter());
}

TEST_F(RunLog, RollOverPastTheLimitStartsANewFileInTheSameFolder)
{
    Open();
    CLogMsg::SetRollOverLimit(4096);
    // The next file is named after the moment of the roll-over, so 14:30:00 gives
    // log_14-30-00.txt.
    FixedTime().wHour = 14;
    FixedTime().wMinute = 30;
    FixedTime().wSecond = 0;
    std::string text(100, 'x');
    int lines = 0;
    // The file may pass 4096 by the line that fills it; the switch comes with the line after that.
    // If it came sooner, this file would stop growing at or under the limit and the loop would not
    // end.
    while (fs::file_size(logPath) <= 4096) {
        owner.PrintLog(0, "%s", text.c_str());
        ++lines;
    }
    std::string first = File();
    owner.PrintLog(0, "first of the next file");
    std::string next = (tmp.path / "log_14-30-00.txt").string();
    EXPECT_EQ(File(), first);   // the full file is left as it was
    EXPECT_EQ(CLogMsg::GetRunLogPath(), next);
    EXPECT_EQ(owner.GetLogFilePath(), next);
    std::string nextBytes = ReadFile(next);
    EXPECT_EQ(nextBytes.substr(0, kTemplate.size() - kFooter.size()), kTemplate.substr(0, kTemplate.size() - kFooter.size()));
    EXPECT_NE(nextBytes.find("first&nbspof&nbspthe&nbspnext&nbspfile"), std::string::npos);
    EXPECT_EQ(nextBytes.substr(nextBytes.size() - kFooter.size()), kFooter);

    // Full again within the same second: the new file gets its own name and
    // the previous one keeps its lines.
    while (fs::file_size(next) <= 4096) owner.PrintLog(0, "%s", text.c_str());
    std::string nextFull = ReadFile(next);
    owner.PrintLog(0, "third");
    EXPECT_EQ(ReadFile(next), nextFull);
    // The clock has not moved, so the name log_14-30-00.txt is taken and _2 is added.
    EXPECT_EQ(CLogMsg::GetRunLogPath(), (tmp.path / "log_14-30-00_2.txt").string());

    // Limit 0 never rolls over.
    CLogMsg::SetRollOverLimit(0);
    std::string current = CLogMsg::GetRunLogPath().GetString();
    // 100 lines of more than 100 bytes come to over 10000 bytes, well past the 4096 that applied
    // before.
    for (int i = 0; i < 100; ++i) owner.PrintLog(0, "%s", text.c_str());
    EXPECT_EQ(CLogMsg::GetRunLogPath(), current);
}

// The section writers append to the run log's writer directly; a line
// repeated without end there is held to the same limit as PrintLog's.
TEST_F(RunLog, SectionLinesRollOverToo)
{
    Open();
    CLogMsg::SetRollOverLimit(4096);
    // A line takes 132 bytes here: 21 for the opening tag, 100 of text and 11 for the closing tags
    // and line end. 400 of them are 52800 bytes, about a dozen files at this limit.
    const CString text(std::string(100, 'y'));
    std::set<std::string> files;
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(WriteConfigInfoLine(text), 1);
        // Asked for again after the write, because that line may have moved the log to a new file.
        const std::string path = CLogMsg::GetRunLogPath().GetString();
        files.insert(path);
        // The extra 512 bytes allow for the one line that may take a file past the limit.
        EXPECT_LE(fs::file_size(path), 4096u + 512u) << path;
    }
    EXPECT_GT(files.size(), 2u);
    CLogMsg::SetRollOverLimit(0);
}

// Many threads writing while the file rolls over: every line lands exactly
// once, whole, in a file that is a complete document.
TEST_F(RunLog, ConcurrentLinesAcrossRollOversStayWhole)
{
    Open();
    CLogMsg::SetRollOverLimit(32 * 1024);
    CLogMsg::SetLogClock(nullptr);   // real seconds, so roll-overs get distinct names too
    // 4800 lines of roughly 125 bytes are about 600 KB, so a limit of 32 KB gives well over the 5
    // files asked for below.
    constexpr int kThreads = 8, kLines = 600;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            CLogMsg obj;
            for (int i = 0; i < kLines; ++i) obj.PrintLog(i % 3, "T%d-L%d-%s", t, i, "padding padding padding");
        });
    for (auto& th : threads) th.join();
    // Closed after the threads are joined and before the files are read, so no writer is at work
    // while the bytes are compared.
    CLogMsg::CloseLog();

    std::string all;
    int files = 0;
    for (const auto& e : fs::directory_iterator(tmp.path)) {
        // The iterator does not go into subfolders; this skips the entry of the data folder
        // itself, which holds the template.
        if (!e.is_regular_file()) continue;
        std::string bytes = ReadFile(e.path());
        ASSERT_GE(bytes.size(), kFooter.size());
        EXPECT_EQ(bytes.substr(bytes.size() - kFooter.size()), kFooter) << e.path();
        all += bytes;
        ++files;
    }
    EXPECT_GT(files, 5);
    // The paragraph lines, counted in one pass by what follows their time
    // stamp: a torn line counts under a text no thread wrote.
    std::map<std::string, int> paragraphs;
    int lines = 0;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        at = end + 2;
        // The blanks around the equals sign occur in the message paragraph and not in the time
        // paragraph, so this finds where the message starts.
        const size_t text = line.find("<p class = ");
        if (text == std::string::npos) continue;
        // rfind with position 0 tests just the start of the line: the time paragraph must come
        // first, with no part of another thread's line before it.
        EXPECT_EQ(line.rfind("<p class='logtime'> [", 0), 0u) << line;
        ++paragraphs[line.substr(text)];
        ++lines;
    }
    // Together with the loop below, which finds each expected paragraph exactly once, this total
    // leaves no room for an extra or torn line.
    EXPECT_EQ(lines, kThreads * kLines);
    const char* cls[] = {"lognormal", "logwarning", "logerror"};
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            const std::string para = std::string("<p class = '") + cls[i % 3] + "'>T" + std::to_string(t) + "-L" +
                                     std::to_string(i) + "-padding&nbsppadding&nbsppadding</p><br/>";
            const auto found = paragraphs.find(para);
            ASSERT_TRUE(found != paragraphs.end() && found->second == 1) << para;
        }
}

TEST_F(RunLog, MissingOrShortTemplateStillGivesACompletePage)
{
    struct Case {
        const char* name;
        bool present;
        std::string tpl;
    } cases[] = {{"missing", false, ""}, {"short", true, "x"}, {"no footer", true, "<html><body>"}};
    for (const Case& c : cases) {
        fs::remove(tmp.path / "data" / "LogTemplet.html");
        if (c.present) WriteFile(tmp.path / "data" / "LogTemplet.html", c.tpl);
        CHtmlLogWriter w;
        std::string path = (tmp.path / (std::string(c.name) + ".html")).string();
        // The writer's Open returns non-zero on success, the reverse of InitLog, where 0 is
        // success.
        EXPECT_NE(w.Open(path.c_str(), 0), 0) << c.name;
        std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), kFooter.size());
        EXPECT_EQ(bytes.substr(bytes.size() - kFooter.size()), kFooter) << c.name;
        if (c.present) {
            EXPECT_EQ(bytes, c.tpl + kFooter) << c.name;
        }
        w.AppendHtml("<p>1</p>");
        std::string after = ReadFile(path);
        EXPECT_EQ(after, bytes.substr(0, bytes.size() - kFooter.size()) + "<p>1</p>" + kFooter) << c.name;
    }
    CHtmlLogWriter w;
    // The folder does not exist, so Open returns 0, and appending to a writer that has no file
    // returns 0 as well.
    EXPECT_EQ(w.Open((tmp.path / "no" / "x.html").string().c_str(), 0), 0);
    EXPECT_EQ(w.AppendHtml("x"), 0);
}

TEST_F(RunLog, WriterParagraphsAndSections)
{
    Open();
    auto w = CLogMsg::GetRunLogWriter();
    ASSERT_TRUE(w);
    std::string base = File();
    EXPECT_EQ(w->WriteLog(7, "%s %d", "a", 1), 1);
    // 2047 characters are too many: the result is 0 and nothing of the text is in the file
    // compared below.
    EXPECT_EQ(w->WriteLog(0, "%s", std::string(2047, 'x').c_str()), 0);
    // WriteText adds a paragraph without a time. The two characters of the line break turn into a
    // single &nbsp.
    EXPECT_EQ(CHtmlLogWriter::WriteText(w.get(), "x\r\ny <b>"), 1);
    std::string body = base.substr(0, base.size() - kFooter.size());
    EXPECT_EQ(File(), body + Paragraph("N", "lognormal", "a&nbsp1") +
                          "<p class='lognormal'>x&nbspy&nbsp&lt;b&gt;</p><br/>\r\n" + kFooter);

    EXPECT_EQ(CHtmlLogWriter::BeginConfigInfo(), 1);
    EXPECT_EQ(WriteConfigInfoLine("Vcc 3.3V"), 1);
    EXPECT_EQ(WriteConfigInfoLine("Speed fast"), 1);
    // End closes the two div elements of the section. Without it the counts of opening and closing
    // tags compared below would differ.
    EXPECT_EQ(CHtmlLogWriter::EndConfigInfo(), 1);
    EXPECT_EQ(CHtmlLogWriter::BeginAdapterInfo(), 1);
    EXPECT_EQ(WriteAdapterInfoLine("SKT1"), 1);
    EXPECT_EQ(CHtmlLogWriter::EndAdapterInfo(), 1);
    std::string doc = File();
    EXPECT_EQ(doc.substr(doc.size() - kFooter.size()), kFooter);
    EXPECT_NE(doc.find("<div id = \"configinfo\">\r\n<p class='logtime'>[2024/03/05 08:07:06] &nbsp;</p>"),
              std::string::npos);
    EXPECT_NE(doc.find("<p class='lognormal'>Vcc&nbsp3.3V</p><br/>\r\n<p class='lognormal'>Speed&nbspfast</p><br/>\r\n"
                       "<tr><td><hr/></td></tr>\r\n</div>\r\n</div>\r\n"),
              std::string::npos);
    EXPECT_NE(doc.find("<center>Adapter Information</center>"), std::string::npos);
    EXPECT_EQ(Count(doc, "<div"), Count(doc, "</div>"));

    CLogMsg::CloseLog();
    // w still holds the writer, yet the call returns 0: the section functions go by the process's
    // run log, which CloseLog has taken away.
    EXPECT_EQ(WriteConfigInfoLine("x"), 0);
    EXPECT_EQ(CHtmlLogWriter::BeginConfigInfo(), 0);
}

// Needs MP_BIN_DIR to name the program folder and is skipped otherwise. The footer must be the
// very last bytes of a template, because new lines are placed ahead of it.
TEST_F(LogFixture, ShippedTemplatesEndWithTheFooter)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin) GTEST_SKIP() << "MP_BIN_DIR not set";
    for (const char* name : {"LogTemplet.html", "ReportTemplet.html"}) {
        std::string bytes = ReadFile(fs::path(bin) / "data" / name);
        ASSERT_GT(bytes.size(), CHtmlLogWriter::kFooter.size()) << name;
        EXPECT_EQ(bytes.substr(bytes.size() - CHtmlLogWriter::kFooter.size()), CHtmlLogWriter::kFooter) << name;
        for (const char* cls : {"logtime", "lognormal", "logwarning", "logerror", "SectionHeader", "button"})
            EXPECT_NE(bytes.find(std::string(".") + cls), std::string::npos) << name << " " << cls;
    }
}

TEST_F(LogFixture, PrintHexLines)
{
    LogCapture sink{support::kDetached};
    CLogMsg::InitLog(nullptr, "", &sink);
    CLogMsg log;
    log.EnableTimeStamp(0);
    unsigned char data[20];
    for (int i = 0; i < 20; ++i) data[i] = uint8_t(0xA0 + i);
    // Returns the bare texts and empties the sink for the next call. With the stamp off, 23 blanks
    // stand in front and a two-character line end behind, so 25 characters are not text.
    auto texts = [&] {
        std::vector<std::string> out;
        for (auto& l : sink.lines) out.push_back(l.text.substr(23, l.text.size() - 25));
        sink.lines.clear();
        return out;
    };
    log.PrintHex(0, data, 20, 8);
    EXPECT_EQ(texts(), (std::vector<std::string>{"A0 A1 A2 A3 A4 A5 A6 A7 ", "A8 A9 AA AB AC AD AE AF ",
                                                 "B0 B1 B2 B3 "}));
    // A width of 0 falls back to 16: 16 bytes at 3 characters are 48, and the 17th, 0xA0 + 16 =
    // 0xB0, stands alone on the next line.
    log.PrintHex(0, data, 17, 0);
    auto lines = texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 48u);
    EXPECT_EQ(lines[1], "B0 ");
    // A negative length prints one empty line, whereas a null pointer or a length of 0 prints
    // nothing.
    log.PrintHex(0, data, -1, 4);
    EXPECT_EQ(texts(), std::vector<std::string>{""});
    log.PrintHex(0, nullptr, 4, 4);
    log.PrintHex(0, data, 0, 4);
    EXPECT_TRUE(texts().empty());
}

TEST_F(LogFixture, MsgBoxGoesThroughTheHook)
{
    std::string seen;
    unsigned seenType = 0;
    // The hook receives the formatted text in place of a dialog, and what it returns becomes the
    // result of MsgBox.
    SetMsgBoxHook([&](const std::string& text, const std::string&, unsigned type) {
        seen = text;
        seenType = type;
        return IDYES;
    });
    CLogMsg log;
    EXPECT_EQ(log.MsgBox(MB_YESNO, "Erase %d sites?", 3), IDYES);
    EXPECT_EQ(seen, "Erase 3 sites?");
    EXPECT_EQ(seenType, MB_YESNO);
    // Cleared so that the last check proves the hook was not called for the text that is too long.
    seen.clear();
    EXPECT_EQ(log.MsgBox(MB_OK, "%s", std::string(2047, 'x').c_str()), rcode::settings::kTextTooLong);
    EXPECT_TRUE(seen.empty());
}

TEST_F(LogFixture, WinErrorText)
{
    LogCapture sink{support::kDetached};
    CLogMsg::InitLog(nullptr, "", &sink);
    CLogMsg log;
    // Code 2 has a system text, which brings its own newline ahead of the line's end. The second
    // code has none, so that line ends after the number.
    log.PrintWinError("open", 2);
    log.PrintWinError("bind", 0x7FFF1234);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].level, 2);
    EXPECT_EQ(sink.lines[0].text, "[2024/03/05 08:07:06.045-E]open failure: (0x00000002) No such file or directory\n\r\n");
    EXPECT_EQ(sink.lines[1].text, "[2024/03/05 08:07:06.045-E]bind failure: (0x7FFF1234)\r\n");
}

TEST_F(LogFixture, ChecksumOutputSlots)
{
    // Without a target the calls have nowhere to write and return 0, even for a null text;
    // Reserved10 differs and returns 1.
    CChecksumOutput silent;
    IOutput& out = silent;
    EXPECT_EQ(out.Info("a"), 0);
    EXPECT_EQ(out.Print(2, "a"), 0);
    EXPECT_EQ(out.Warning("a"), 0);
    EXPECT_EQ(out.Error(nullptr), 0);
    EXPECT_EQ(out.Message("a"), 0);
    EXPECT_EQ(out.Reserved6(5), 0);
    out.SetProgress(100);
    out.SetProgPos(50);
    EXPECT_EQ(out.Reserved9(), 0);
    EXPECT_EQ(out.Reserved10(), 1);
    EXPECT_EQ(out.Message2("a"), 0);
    EXPECT_EQ(out.Reserved12(1, 2), 0);

    LogCapture sink{support::kDetached};
    CLogMsg::InitLog(nullptr, "", &sink);
    CLogMsg target;
    CChecksumOutput logged(&target);
    // Seven calls give three lines: Info, Print and Error arrive with levels 0, 1 and 2, while the
    // two message calls and the two progress calls leave nothing in the sink.
    logged.Info("i");
    logged.Print(1, "p");
    logged.Error("e");
    logged.Message("m");
    logged.Message2("m2");
    logged.SetProgress(10);
    logged.SetProgPos(5);
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0].level, 0);
    EXPECT_EQ(sink.lines[1].level, 1);
    EXPECT_EQ(sink.lines[2].level, 2);
    EXPECT_TRUE(sink.progress.empty());
}

TEST_F(LogFixture, LinesBeforeAnyRunLogOrAfterCloseAreHarmless)
{
    CLogMsg log;
    // InitLog has not been called, so there is neither a sink nor a file behind the object.
    // Printing, progress and closing twice must still pass quietly.
    log.PrintLog(0, "before");
    log.SetProgress(1, 2);
    EXPECT_FALSE(CLogMsg::GetSink());
    CLogMsg::CloseLog();
    CLogMsg::CloseLog();
    log.PrintLog(2, "after");
    EXPECT_EQ(CLogMsg::GetRunLogPath(), "");
}
