// The check of the test main: a test whose program writes a sanitizer
// report fails, and its output shows the report; a test whose program
// writes none passes, also when the program's findings were all suppressed,
// and so does every later test. A report that comes after the last test
// fails the test program. Each case runs the probe, a test program whose
// tests start ReportingChild and look at nothing it does.
#include "support/ChildSanitizerReports.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* mode;
    const char* report;   // a line of the report the failure shows; none for a clean run
};

#if defined(__SANITIZE_THREAD__)
const std::vector<Case> kCases = {{"race", "WARNING: ThreadSanitizer: data race"}, {"none", nullptr}};
#elif defined(__SANITIZE_ADDRESS__)
const std::vector<Case> kCases = {{"leak", "ERROR: LeakSanitizer: detected memory leaks"},
                                  {"ub", "runtime error: signed integer overflow"},
                                  {"none", nullptr}};
#else
const std::vector<Case> kCases;
#endif

// An entry of the environment for the probe: the sanitizer options without
// the log_path that this program's own check added (the probe's main
// routes its children's reports itself), everything else as it is.
std::string ForProbe(const char* entry)
{
    const char* eq = std::strchr(entry, '=');
    const std::string name(entry, eq ? size_t(eq - entry) : std::strlen(entry));
    if (!eq || (name != "TSAN_OPTIONS" && name != "ASAN_OPTIONS" && name != "LSAN_OPTIONS" && name != "UBSAN_OPTIONS"))
        return entry;
    std::istringstream in(eq + 1);
    std::string kept, option;
    while (std::getline(in, option, ':'))
        if (!option.empty() && option.rfind("log_path=", 0) != 0) kept += (kept.empty() ? "" : ":") + option;
    return name + "=" + kept;
}

// Sets an entry of an environment: getenv takes the first entry of a name,
// so an entry of that name is replaced, not added after.
void SetEntry(std::vector<std::string>& env, const std::string& entry)
{
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (std::string& e : env)
        if (e.rfind(name, 0) == 0) {
            e = entry;
            replaced = true;
        }
    if (!replaced) env.push_back(entry);
}

// Runs the probe with its first child in the mode and the entries of more
// in its environment; its exit status, and its standard output and error in
// output.
int RunProbe(const std::string& mode, const support::TempDir& dir, std::string& output,
             const std::vector<std::string>& more = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(ForProbe(*e));
    env.push_back("MP_SANREPORT_MODE=" + mode);
    for (const std::string& m : more) SetEntry(env, m);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = MP_SANREPORT_PROBE;
    const std::string out = dir / (mode + ".out");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    output = support::ReadFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(ChildSanitizerReports, ATestWhoseProgramReportsFailsAndShowsTheReport)
{
    if (kCases.empty()) GTEST_SKIP() << "a build without a sanitizer";
    support::TempDir dir("sanreport");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        std::string output;
        const int status = RunProbe(c.mode, dir, output);
        if (!c.report) {
            EXPECT_EQ(status, 0) << output;
            continue;
        }
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("[  FAILED  ] ChildReportProbe.StartsAProgramAndWaitsForIt"), std::string::npos)
            << output;
        EXPECT_NE(output.find("A program this test started wrote a sanitizer report"), std::string::npos) << output;
        EXPECT_NE(output.find(c.report), std::string::npos) << output;
        // Only the test that was running: the report is not shown again.
        EXPECT_NE(output.find("[       OK ] ChildReportProbe.ThenStartsAQuietProgramAndWaitsForIt"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("1 FAILED TEST"), std::string::npos) << output;
    }
}

TEST(ChildSanitizerReports, AReportAfterTheLastTestFailsTheTestProgram)
{
    if (kCases.empty()) GTEST_SKIP() << "a build without a sanitizer";
    support::TempDir dir("sanreport");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        std::string output;
        const int status = RunProbe("none", dir, output, {std::string("MP_SANREPORT_LATE=") + c.mode});
        EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
        if (!c.report) {
            EXPECT_EQ(status, 0) << output;
            continue;
        }
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("A program a test started wrote a sanitizer report after its test"), std::string::npos)
            << output;
        EXPECT_NE(output.find(c.report), std::string::npos) << output;
    }
}

// A program whose only leak the run's suppressions name writes the table of
// suppressions used into its log: no report, so its test passes, during the
// tests and after them alike.
TEST(ChildSanitizerReports, ASuppressedLeaksTableFailsNoTest)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leaks are checked in the address build";
#else
    support::TempDir dir("sanreport");
    const std::string supp = dir / "child.supp";
    support::WriteFile(supp, "leak:SuppressedLeakOfTheReportingChild\n");
    const char* before = std::getenv("LSAN_OPTIONS");
    const std::string lsan = std::string("LSAN_OPTIONS=") + (before ? before : "") + ":suppressions=" + supp +
                             ":print_suppressions=1";

    // What the child leaves in its log: the table, which the check meets.
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(ForProbe(*e));
        SetEntry(env, lsan);
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options = ForProbe((std::string("ASAN_OPTIONS=") + (asan ? asan : "")).c_str());
        SetEntry(env, options + (options.back() == '=' ? "" : ":") + "log_path=" + std::string(dir / "direct"));
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = MP_SANREPORT_CHILD;
        std::string mode = "suppressed-leak";
        char* argv[] = {const_cast<char*>(program.c_str()), mode.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string written;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().filename().string().rfind("direct", 0) == 0) written += support::ReadFile(e.path().string());
        ASSERT_NE(written.find("Suppressions used:"), std::string::npos) << written;
        EXPECT_EQ(written.find("ERROR: LeakSanitizer"), std::string::npos) << written;
    }

    std::string output;
    EXPECT_EQ(RunProbe("suppressed-leak", dir, output, {lsan, "MP_SANREPORT_LATE=suppressed-leak"}), 0) << output;
    EXPECT_EQ(output.find("sanitizer report"), std::string::npos) << output;
    // The same run still fails for a leak that is not suppressed.
    EXPECT_EQ(RunProbe("leak", dir, output, {lsan}), 1) << output;
    EXPECT_NE(output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << output;
#endif
}

// What of a sanitizer's text is a report: its tables of suppressions used
// are not, whole or cut between two reads, and a report beside one is kept.
TEST(ChildSanitizerReports, OnlyReportsCountNotTheTablesOfSuppressionsUsed)
{
    const std::string dashes(53, '-');
    const std::string leakTable = dashes + "\nSuppressions used:\n  count      bytes template\n      1         24 "
                                           "libfontconfig.so.1\n" + dashes + "\n\n";
    const std::string threadTable = "ThreadSanitizer: Matched 3 suppressions (pid=42):\n2 race:libQt6Core\n"
                                    "1 called_from_lib:libfontconfig.so.1\n";
    const std::string report = "==1==ERROR: LeakSanitizer: detected memory leaks\n";
    struct Row {
        std::vector<std::string> reads;   // the text as the check reads it, piece by piece
        bool isReport;
    };
    const std::vector<Row> rows = {
        {{leakTable}, false},
        {{threadTable}, false},
        {{leakTable + threadTable}, false},
        {{dashes + "\n", "Suppressions used:\n  count      bytes template\n", "      1         24 x\n",
          dashes + "\n"},
         false},
        {{threadTable.substr(0, threadTable.find('\n') + 1), threadTable.substr(threadTable.find('\n') + 1)}, false},
        {{report + leakTable}, true},
        {{leakTable + report}, true},
        {{threadTable + "WARNING: ThreadSanitizer: data race (pid=42)\n"}, true},
        {{dashes + "\n", "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior\n"}, true},
        {{"x.cpp:3:5: runtime error: signed integer overflow\n"}, true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        int state = 0;
        std::string found;
        for (const std::string& read : rows[i].reads) found += support::ChildSanitizerReports::ReportsIn(read, state);
        EXPECT_EQ(!found.empty(), rows[i].isReport) << found;
    }
}
