// The check of the test main: a test whose program writes a sanitizer
// report fails, and its output shows the report; a test whose program
// writes none passes. Each case runs the probe, a test program of one test
// that starts ReportingChild and looks at nothing it does.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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

// Runs the probe with its child in the mode; its exit status, and its
// standard output and error in output.
int RunProbe(const std::string& mode, const support::TempDir& dir, std::string& output)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(ForProbe(*e));
    env.push_back("MP_SANREPORT_MODE=" + mode);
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
    }
}
