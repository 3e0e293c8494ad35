#include "CrashDump.h"
#include "common/ShownText.h"
#include "common/platform/AppDir.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

const char* const kFatalCrashMessage = SHOWN_TEXT("Unhandled Exception had occured. The software should be restarted");
const char* const kCrashNoticeName = "CrashNotice";

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

// Everything the handler uses is prepared at install time: it may not
// allocate, lock or format with the C library.
char g_dumpPath[4096];
std::atomic<int> g_installed{0};
std::atomic<long> g_crashingThread{0};
char g_noticePath[4096];
char g_noticeTranslation[4096];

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

void WriteFatalMessageToStderr()
{
    Out err(2);
    err << kFatalCrashMessage << "\n";
}

bool StartsWith(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}

// Whether the program runs on a display the notice can show a box on: a
// display named in the environment, and no platform without a screen
// (server mode without its window, tests). Read at the crash, from the
// environment as it is then, without the C library.
bool RunsOnADisplay()
{
    bool display = false;
    for (char** e = environ; e && *e; ++e) {
        const char* v = *e;
        if (StartsWith(v, "DISPLAY=") && v[8]) display = true;
        if (StartsWith(v, "WAYLAND_DISPLAY=") && v[16]) display = true;
        if (StartsWith(v, "QT_QPA_PLATFORM=offscreen") || StartsWith(v, "QT_QPA_PLATFORM=minimal")) return false;
    }
    return display;
}

// Starts the notice program and does not wait for it: the box stays on the
// screen after this process has ended. The child only closes what it
// inherited and runs the program (it must not keep this process's sockets
// and lock files open while the box waits for the operator).
void StartNotice()
{
    if (!g_noticePath[0]) return;
    const pid_t pid = ::_Fork();
    if (pid != 0) return;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
        for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    char* const argv[] = {g_noticePath, const_cast<char*>(kFatalCrashMessage), const_cast<char*>("MultiPylon"),
                          g_noticeTranslation[0] ? g_noticeTranslation : nullptr, nullptr};
    ::execve(g_noticePath, argv, environ);
    ::_exit(127);
}

// The text goes to the standard error at once in every case (no display, or
// one that has gone, leaves it there); on a display the notice shows it too.
void ShowFatalMessage()
{
    WriteFatalMessageToStderr();
    if (RunsOnADisplay()) StartNotice();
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

void InstallCrashHandler(const std::string& noticeTranslation)
{
    if (g_installed.exchange(1)) {
        InstallCrashAltStack();
        LockUnhandledExceptionFilter();
        return;
    }
    std::string path = AppDir() + "/CreateMiniDump.dmp";
    if (path.size() < sizeof g_dumpPath) std::memcpy(g_dumpPath, path.c_str(), path.size() + 1);
    std::string notice = AppDir() + "/" + kCrashNoticeName;
    if (notice.size() < sizeof g_noticePath) std::memcpy(g_noticePath, notice.c_str(), notice.size() + 1);
    // A path too long for the buffer leaves the notice English.
    if (noticeTranslation.size() < sizeof g_noticeTranslation)
        std::memcpy(g_noticeTranslation, noticeTranslation.c_str(), noticeTranslation.size() + 1);
    // The first backtrace loads the unwinder; it must not happen in the handler.
    void* frames[4];
    ::backtrace(frames, 4);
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
