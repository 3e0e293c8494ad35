#include "common/CrashDump.h"
#include "support/LogTestUtil.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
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

enum class Fault { NullWrite, StackOverflow, UncaughtException, WorkerThread, HangingHook };

[[noreturn]] void CrashChild(const std::string& dir, Fault fault)
{
    SetAppDir(dir);
    InstallCrashHandler();
    SetCrashMessageTimeout(fault == Fault::HangingHook ? 300 : 10000);
    SetMsgBoxHook([dir, fault](const std::string& text, const std::string&, unsigned type) {
        if (fault == Fault::HangingHook)
            for (;;) ::pause();
        std::ofstream(dir + "/message.txt") << text << "|" << type;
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
    case Fault::WorkerThread:
    case Fault::HangingHook: {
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
// did not end in time (it is then killed).
int RunChild(const std::string& dir, Fault fault)
{
    pid_t pid = ::fork();
    if (pid == 0) CrashChild(dir, fault);
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(100 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}
} // namespace

TEST(CrashDump, ChildThatCrashesLeavesTheRecordAndANonZeroExit)
{
    struct Case {
        Fault fault;
        int signal;
        const char* name;
        bool message;
    } cases[] = {
        {Fault::NullWrite, SIGSEGV, "SIGSEGV", true},
        {Fault::StackOverflow, SIGSEGV, "SIGSEGV", true},
        {Fault::UncaughtException, SIGABRT, "SIGABRT", true},
        {Fault::WorkerThread, SIGSEGV, "SIGSEGV", true},
        {Fault::HangingHook, SIGSEGV, "SIGSEGV", false},   // the box never answers: the process still ends
    };
    for (const Case& c : cases) {
        TempDir dir;
        int status = RunChild(dir.str(), c.fault);
        SCOPED_TRACE(c.name + std::string(" fault ") + std::to_string(int(c.fault)));
        ASSERT_NE(status, -1) << "child hung";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);

        std::string dump = ReadFile(dir.path / "CreateMiniDump.dmp");
        EXPECT_EQ(dump.rfind("MultiPylon crash record\n", 0), 0u);
        EXPECT_NE(dump.find("Signal: " + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos);
        size_t bt = dump.find("Backtrace:\n");
        size_t maps = dump.find("Memory map:\n");
        ASSERT_NE(bt, std::string::npos);
        ASSERT_NE(maps, std::string::npos);
        EXPECT_GT(maps - bt, 40u);   // frames were written
        EXPECT_NE(dump.find("common_tests", maps), std::string::npos);

        std::string msg = ReadFile(dir.path / "message.txt");
        if (c.message) EXPECT_EQ(msg, std::string(kFatalCrashMessage) + "|" + std::to_string(MB_OK | MB_ICONERROR));
        else EXPECT_EQ(msg, "");
    }
}

TEST(CrashDump, HandlerIsPutBackAfterAnotherLibraryReplacedIt)
{
    TempDir dir;
    pid_t pid = ::fork();
    if (pid == 0) {
        SetAppDir(dir.str());
        InstallCrashHandler();
        SetCrashMessageTimeout(0);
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
