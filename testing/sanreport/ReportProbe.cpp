// A test program of one test that starts a program and looks neither at
// its exit code nor at its standard error, as most tests that start a
// program do: the program is ReportingChild, in the mode that
// MP_SANREPORT_MODE names. Run by the tests of the check, which expect it
// to fail exactly when the child wrote a report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

TEST(ChildReportProbe, StartsAProgramAndWaitsForIt)
{
    const char* mode = std::getenv("MP_SANREPORT_MODE");
    const std::string program = MP_SANREPORT_CHILD;
    std::string arg = mode ? mode : "none";
    char* argv[] = {const_cast<char*>(program.c_str()), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << program;
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}
