// A test program that starts programs and looks neither at their exit codes
// nor at their standard error, as most tests that start a program do: the
// program is ReportingChild. Run by the tests of the check, which expect it
// to fail exactly the test whose child wrote a report, and the program
// itself when a child reported after the last test.
//   MP_SANREPORT_MODE  the mode of the child that the first test waits for
//   MP_SANREPORT_LATE  the mode of a child that a test leaves running; it
//                      acts once the tests are over (none: no such child)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Starts the child in mode; with input, its standard input is the reading
// end of a pipe whose writing end goes there, and it acts only once that is
// closed.
pid_t Start(const char* mode, int* input = nullptr)
{
    const std::string program = MP_SANREPORT_CHILD;
    std::string arg = mode, wait = "wait-for-input";
    char* argv[] = {const_cast<char*>(program.c_str()), arg.data(), input ? wait.data() : nullptr, nullptr};
    int fds[2] = {-1, -1};
    if (input && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (input) ::posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (input) {
        ::close(fds[0]);
        *input = fds[1];
    }
    return spawned == 0 ? pid : -1;
}

// The child left running by the last test: told to act, and waited for,
// once every test has ended.
pid_t lateChild = -1;
int lateInput = -1;

class LateChild : public ::testing::Environment {
    void TearDown() override
    {
        if (lateChild <= 0) return;
        ::close(lateInput);
        ::waitpid(lateChild, nullptr, 0);
    }
};
const auto* const kLateChild = ::testing::AddGlobalTestEnvironment(new LateChild);

} // namespace

TEST(ChildReportProbe, StartsAProgramAndWaitsForIt)
{
    const char* mode = std::getenv("MP_SANREPORT_MODE");
    const pid_t pid = Start(mode ? mode : "none");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

TEST(ChildReportProbe, ThenStartsAQuietProgramAndWaitsForIt)
{
    const pid_t pid = Start("none");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

TEST(ChildReportProbe, LastLeavesAProgramThatActsAfterTheTests)
{
    const char* mode = std::getenv("MP_SANREPORT_LATE");
    if (!mode) return;
    lateChild = Start(mode, &lateInput);
    ASSERT_GT(lateChild, 0);
}
