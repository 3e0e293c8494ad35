#include "common/CrashDump.h"
#include "support/LogTestUtil.h"

#include "common/platform/WaitScale.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace logtest;

namespace {
// Deep enough to run off any thread stack; the frame keeps it from becoming a loop.
__attribute__((noinline)) int Recurse(volatile char* p)
{
    volatile char frame[512];
    frame[0] = p ? p[0] : 1;
    if (frame[0] == 42) return 0;
    return Recurse(frame) + frame[1];
}

enum class Fault { NullWrite, StackOverflow, UncaughtException, WorkerThread };

// How the crashed program runs: on a display, where the notice program shows
// the message, or without one.
enum class Screen { Display, None, Offscreen };

// The notice program of the test's program folder: it writes what it was
// asked to show (text, caption, translation file; a missing argument: "-").
void WriteNoticeStandIn(const TempDir& dir)
{
    const std::string path =
        dir.File(kCrashNoticeName, "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"${3--}\" > \"$(dirname \"$0\")/notice.tmp\"\n"
                                   "mv \"$(dirname \"$0\")/notice.tmp\" \"$(dirname \"$0\")/notice.txt\"\n");
    ::chmod(path.c_str(), 0755);
}

[[noreturn]] void CrashChild(const std::string& dir, Fault fault, Screen screen, const std::string& translation)
{
    const int err = ::open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    if (screen == Screen::Display) ::setenv("DISPLAY", ":77", 1);
    if (screen == Screen::Offscreen) {
        ::setenv("DISPLAY", ":77", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    SetAppDir(dir);
    InstallCrashHandler(translation);
    // A box asked of the window's thread is never shown when that thread is
    // the one that crashed: the fatal message must not wait for it.
    SetMsgBoxHook([](const std::string&, const std::string&, unsigned) {
        for (;;) ::pause();
        return IDOK;
    });
    switch (fault) {
    case Fault::NullWrite: {
        // Not null itself, so that a sanitizer build faults instead of reporting.
        volatile int* volatile p = reinterpret_cast<int*>(uintptr_t(16));
        *p = 1;
        break;
    }
    case Fault::StackOverflow: Recurse(nullptr); break;
    case Fault::UncaughtException: {
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        break;
    }
    case Fault::WorkerThread: {
        std::thread([] {
            InstallCrashAltStack();
            Recurse(nullptr);
        }).join();
        break;
    }
    }
    ::_exit(0);
}

// Runs the fault in a child process; the wait status, or -1 when the child
// did not end in time (it is then killed). ms: how long it ran.
int RunChild(const std::string& dir, Fault fault, Screen screen, long& ms, const std::string& translation = "")
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) CrashChild(dir, fault, screen, translation);
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count());
            return status;
        }
        ::usleep(100 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}
} // namespace

// Whichever thread crashes, the record is written, the fatal message is on
// the standard error at once and shown by the notice program on a display,
// and the process ends without waiting for any box. The notice is given the
// translation file the program named, none for English.
TEST(CrashDump, ChildThatCrashesLeavesTheRecordTheMessageAndANonZeroExit)
{
    struct Case {
        Fault fault;
        Screen screen;
        int signal;
        const char* name;
        std::string translation = "";
    } cases[] = {
        {Fault::NullWrite, Screen::Display, SIGSEGV, "SIGSEGV"},
        {Fault::StackOverflow, Screen::Display, SIGSEGV, "SIGSEGV", "/program/data/QJChinese.qm"},
        {Fault::UncaughtException, Screen::Display, SIGABRT, "SIGABRT"},
        {Fault::WorkerThread, Screen::Display, SIGSEGV, "SIGSEGV"},
        {Fault::NullWrite, Screen::None, SIGSEGV, "SIGSEGV"},
        {Fault::WorkerThread, Screen::Offscreen, SIGSEGV, "SIGSEGV"},
    };
    const std::string message = kFatalCrashMessage;
    for (const Case& c : cases) {
        TempDir dir;
        WriteNoticeStandIn(dir);
        long ms = 0;
        int status = RunChild(dir.str(), c.fault, c.screen, ms, c.translation);
        SCOPED_TRACE(c.name + std::string(" fault ") + std::to_string(int(c.fault)) + " screen " +
                     std::to_string(int(c.screen)));
        ASSERT_NE(status, -1) << "child hung";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_LT(ms, 5000L * kWaitScale);

        std::string dump = ReadFile(dir.path / "CreateMiniDump.dmp");
        EXPECT_EQ(dump.rfind("MultiPylon crash record\n", 0), 0u);
        EXPECT_NE(dump.find("Signal: " + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos);
        size_t bt = dump.find("Backtrace:\n");
        size_t maps = dump.find("Memory map:\n");
        ASSERT_NE(bt, std::string::npos);
        ASSERT_NE(maps, std::string::npos);
        EXPECT_GT(maps - bt, 40u);   // frames were written
        EXPECT_NE(dump.find("common_tests", maps), std::string::npos);

        EXPECT_NE(ReadFile(dir.path / "stderr.txt").find(message + "\n"), std::string::npos);
        // The notice runs on after the crashed process has ended.
        std::string notice;
        if (c.screen == Screen::Display) {
            for (int i = 0; i < 100 * kWaitScale && (notice = ReadFile(dir.path / "notice.txt")).empty(); ++i)
                ::usleep(50 * 1000);
            EXPECT_EQ(notice, message + "|MultiPylon|" + (c.translation.empty() ? "-" : c.translation));
        } else {
            ::usleep(200 * 1000);
            EXPECT_EQ(ReadFile(dir.path / "notice.txt"), "") << "no display, no notice";
        }
    }
}

TEST(CrashDump, HandlerIsPutBackAfterAnotherLibraryReplacedIt)
{
    TempDir dir;
    pid_t pid = ::fork();
    if (pid == 0) {
        SetAppDir(dir.str());
        InstallCrashHandler();
        ::signal(SIGSEGV, SIG_DFL);   // as a careless library would
        if (!LockUnhandledExceptionFilter()) ::_exit(3);
        ::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    EXPECT_NE(ReadFile(dir.path / "CreateMiniDump.dmp").find("(SIGSEGV)"), std::string::npos);
}
