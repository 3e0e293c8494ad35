#include "CrashDump.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

const char* const kFatalCrashMessage = "Unhandled Exception had occured. The software should be restarted";

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

// Everything the handler uses is prepared at install time: it may not
// allocate, lock or format with the C library.
char g_dumpPath[4096];
std::atomic<int> g_installed{0};
std::atomic<long> g_crashingThread{0};
std::atomic<unsigned> g_messageTimeoutMs{60000};
int g_requestPipe[2] = {-1, -1};   // handler -> message thread
int g_donePipe[2] = {-1, -1};      // message thread -> handler

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

// Async-signal-safe output into a small fixed buffer.
struct Out {
    int fd;
    char buf[512];
    size_t used = 0;
    explicit Out(int f) : fd(f) {}
    ~Out() { Flush(); }
    void Flush()
    {
        size_t off = 0;
        while (off < used) {
            ssize_t n = ::write(fd, buf + off, used - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += size_t(n);
        }
        used = 0;
    }
    Out& operator<<(const char* s)
    {
        for (; s && *s; ++s) {
            if (used == sizeof buf) Flush();
            buf[used++] = *s;
        }
        return *this;
    }
    Out& Num(unsigned long long v, unsigned base = 10, int width = 0)
    {
        char tmp[32];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < width && n < 32) tmp[n++] = '0';
        char rev[33];
        for (int i = 0; i < n; ++i) rev[i] = tmp[n - 1 - i];
        rev[n] = 0;
        return *this << rev;
    }
    Out& Signed(long long v)
    {
        if (v < 0) {
            *this << "-";
            return Num((unsigned long long)(-(v + 1)) + 1);
        }
        return Num((unsigned long long)v);
    }
    Out& Hex(unsigned long long v)
    {
        *this << "0x";
        return Num(v, 16, 16);
    }
};

// UTC date and time from seconds since 1970 without the C library.
void WriteUtc(Out& o, long long t)
{
    long long days = t / 86400, rem = t % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    o.Signed(y) << "-";
    o.Num((unsigned long long)m, 10, 2) << "-";
    o.Num((unsigned long long)d, 10, 2) << " ";
    o.Num((unsigned long long)(rem / 3600), 10, 2) << ":";
    o.Num((unsigned long long)(rem / 60 % 60), 10, 2) << ":";
    o.Num((unsigned long long)(rem % 60), 10, 2) << " UTC";
}

void CopyFile(int out, const char* path)
{
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ::close(in);
                return;
            }
            off += w;
        }
    }
    ::close(in);
}

// The message box is shown by this thread, not by the crashed one: the hook
// may need the heap and other threads, and the crashed thread only waits a
// bounded time for it.
void MessageThread()
{
    char c;
    for (;;) {
        ssize_t n = ::read(g_requestPipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        break;
    }
    ShowMessageBox(kFatalCrashMessage, "MultiPylon", MB_OK | MB_ICONERROR);
    (void)!::write(g_donePipe[1], "x", 1);
}

void WriteFatalMessageToStderr()
{
    Out err(2);
    err << kFatalCrashMessage << "\n";
}

// The message thread shows the box (without a hook ShowMessageBox writes the
// text to the standard error); when it cannot, or does not answer in time,
// the text goes to the standard error from here.
void ShowFatalMessage()
{
    if (g_requestPipe[1] < 0 || ::write(g_requestPipe[1], "x", 1) != 1) {
        WriteFatalMessageToStderr();
        return;
    }
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    long long limit = g_messageTimeoutMs.load();
    for (;;) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= limit) break;
        pollfd p{g_donePipe[0], POLLIN, 0};
        int r = ::poll(&p, 1, int(limit - spent));
        if (r > 0) return;
        if (r < 0 && errno != EINTR) break;
    }
    WriteFatalMessageToStderr();
}

void InstallHandler(int sig)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = UnhandledExceptionHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

struct AltStack {
    void* mem = nullptr;
    size_t size = 0;
    ~AltStack()
    {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mem, size);
    }
};
thread_local AltStack t_altStack;
} // namespace

void InstallCrashAltStack()
{
    if (t_altStack.mem) return;
    size_t size = 256 * 1024;
    void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, size);
        return;
    }
    t_altStack.mem = mem;
    t_altStack.size = size;
}

void SetCrashMessageTimeout(unsigned ms) { g_messageTimeoutMs = ms; }

void InstallCrashHandler()
{
    if (g_installed.exchange(1)) {
        InstallCrashAltStack();
        LockUnhandledExceptionFilter();
        return;
    }
    std::string path = AppDir() + "/CreateMiniDump.dmp";
    if (path.size() < sizeof g_dumpPath) std::memcpy(g_dumpPath, path.c_str(), path.size() + 1);
    // The first backtrace loads the unwinder; it must not happen in the handler.
    void* frames[4];
    ::backtrace(frames, 4);
    if (::pipe2(g_requestPipe, O_CLOEXEC) == 0 && ::pipe2(g_donePipe, O_CLOEXEC) == 0) {
        std::thread(MessageThread).detach();
    }
    InstallCrashAltStack();
    for (int sig : kSignals) InstallHandler(sig);
}

int LockUnhandledExceptionFilter()
{
    if (!g_installed.load()) return 0;
    int ours = 1;
    for (int sig : kSignals) {
        struct sigaction cur;
        if (::sigaction(sig, nullptr, &cur) != 0) {
            ours = 0;
            continue;
        }
        if (!(cur.sa_flags & SA_SIGINFO) || cur.sa_sigaction != UnhandledExceptionHandler) InstallHandler(sig);
    }
    return ours;
}

void CreateMiniDump(const char* path, int sig, const siginfo_t* info, const void* context)
{
    if (!path || !*path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    {
        Out o(fd);
        o << "MultiPylon crash record\n";
        o << "Signal: ";
        o.Signed(sig) << " (" << SignalName(sig) << ")";
        if (info) {
            o << ", code ";
            o.Signed(info->si_code) << ", address ";
            o.Hex((unsigned long long)(uintptr_t)info->si_addr);
        }
        o << "\nProcess: ";
        o.Signed(::getpid()) << ", thread ";
        o.Signed(long(::syscall(SYS_gettid))) << "\nTime: ";
        struct timespec ts;
        ::clock_gettime(CLOCK_REALTIME, &ts);
        WriteUtc(o, ts.tv_sec);
        o << "\n";
#if defined(__x86_64__)
        if (context) {
            const auto* uc = static_cast<const ucontext_t*>(context);
            o << "Registers: rip ";
            o.Hex((unsigned long long)uc->uc_mcontext.gregs[REG_RIP]) << " rsp ";
            o.Hex((unsigned long long)uc->uc_mcontext.gregs[REG_RSP]) << " rbp ";
            o.Hex((unsigned long long)uc->uc_mcontext.gregs[REG_RBP]) << "\n";
        }
#elif defined(__aarch64__)
        if (context) {
            const auto* uc = static_cast<const ucontext_t*>(context);
            o << "Registers: pc ";
            o.Hex((unsigned long long)uc->uc_mcontext.pc) << " sp ";
            o.Hex((unsigned long long)uc->uc_mcontext.sp) << "\n";
        }
#else
        (void)context;
#endif
        o << "Backtrace:\n";
    }
    void* frames[128];
    int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, fd);
    {
        Out o(fd);
        o << "Memory map:\n";
    }
    CopyFile(fd, "/proc/self/maps");
    ::fsync(fd);
    ::close(fd);
}

void UnhandledExceptionHandler(int sig, siginfo_t* info, void* context)
{
    long self = long(::syscall(SYS_gettid));
    long expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        // A fault inside the handler ends at once; another thread that
        // crashes meanwhile waits for the first one to end the process.
        if (expected == self) ::_exit(128 + sig);
        for (;;) ::pause();
    }
    CreateMiniDump(g_dumpPath, sig, info, context);
    ShowFatalMessage();
    ::_exit(128 + sig);
}
