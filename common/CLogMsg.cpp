#include "CLogMsg.h"
#include "CBaseView.h"
#include "CHtmlLogWriter.h"
#include "common/platform/MsgBoxHook.h"
#include "RemoteOutput.h"
#include "common/platform/TimeUtil.h"
#include "common/ReturnCodes.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>

namespace {
// A reader-writer lock that lets a waiting writer in before new readers:
// with many threads logging, readers overlap all the time and a roll-over
// would otherwise wait for a gap that never comes. Not recursive: nothing
// logs while holding it. Statically initialised and never destroyed, so that
// lines logged by other static objects at start and at exit are safe.
class WriterFirstLock {
public:
    constexpr WriterFirstLock() = default;
    void lock() { pthread_rwlock_wrlock(&m_lock); }
    void unlock() { pthread_rwlock_unlock(&m_lock); }
    void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
    void unlock_shared() { pthread_rwlock_unlock(&m_lock); }
private:
    pthread_rwlock_t m_lock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
};

// Locks, in the order they may be taken:
//   g_rollMx      one roll-over, reopen or close of the run log at a time
//   g_writerMx    shared for each line written into the run log, exclusive
//                 only to swap the writer, so a line never lands in a writer
//                 that is being replaced or destroyed
//   (the writer's own lock, per file)
//   g_logLock     the sink and remote steps; taken after the file step
//   g_remoteMx    the remote sink pointer for readers outside the log lock
constinit std::mutex g_rollMx;
constinit WriterFirstLock g_writerMx;
constinit std::shared_ptr<CHtmlLogWriter> g_writer;
// The log lock exists for the whole run (lines are logged before the first
// InitLog and after CloseLog). Recursive, so a sink that logs does not hang.
constinit std::recursive_mutex g_logLock;
constinit std::mutex g_remoteMx;
constinit std::shared_ptr<IRemoteOutput> g_remote;
constinit std::mutex g_pathMx;     // the log path of every object

std::atomic<CBaseView*> g_sink{nullptr};
std::atomic<CBaseView*> g_parked{nullptr};
std::atomic<int> g_closing{0};
std::atomic<int> g_serverMode{0};
std::atomic<int> g_timeStamp{1};
std::atomic<uint64_t> g_rollOver{0};
std::atomic<CLogMsg::LogClockFn> g_clock{nullptr};

bool NeedsRollOver(const CHtmlLogWriter& w)
{
    uint64_t limit = g_rollOver.load(std::memory_order_relaxed);
    return limit != 0 && w.IsOpen() && w.GetLength() > limit;
}

bool FileExists(const CString& path)
{
    struct stat st;
    return ::lstat(path.GetString(), &st) == 0;
}

CString FolderOf(const CString& path)
{
    int slash = path.ReverseFind('/');
    int back = path.ReverseFind('\\');
    if (back > slash) slash = back;
    return slash < 0 ? CString() : path.Left(slash);
}

// Opens the new file first and swaps it in afterwards, so lines logged
// meanwhile still reach the old file. Caller holds g_rollMx.
bool ReplaceWriterLocked(const CString& path)
{
    auto fresh = std::make_shared<CHtmlLogWriter>();
    bool ok = fresh->Open(path, 0) != 0;
    if (!ok) fresh.reset();
    std::shared_ptr<CHtmlLogWriter> old;
    {
        std::unique_lock<WriterFirstLock> lk(g_writerMx);
        old = std::move(g_writer);
        g_writer = std::move(fresh);
    }
    return ok;   // old closes here, outside every lock
}
} // namespace

void SetServerMode(int mode) { g_serverMode = mode; }
int GetServerMode() { return g_serverMode.load(); }

void SetRemoteOutput(std::shared_ptr<IRemoteOutput> sink)
{
    std::shared_ptr<IRemoteOutput> old;
    {
        std::lock_guard<std::recursive_mutex> l(g_logLock);
        std::lock_guard<std::mutex> r(g_remoteMx);
        old = std::move(g_remote);
        g_remote = std::move(sink);
    }
}

std::shared_ptr<IRemoteOutput> GetRemoteOutput()
{
    std::lock_guard<std::mutex> r(g_remoteMx);
    return g_remote;
}

CLogMsg::~CLogMsg() = default;

char CLogMsg::LevelLetter(int level)
{
    switch (level) {
    case LOG_WARNING: return 'W';
    case LOG_ERROR: return 'E';
    default: return 'N';
    }
}

void CLogMsg::SetLogClock(LogClockFn fn) { g_clock = fn; }

void CLogMsg::LogLocalTime(SYSTEMTIME* st)
{
    if (LogClockFn fn = g_clock.load()) fn(st);
    else GetLocalTime(st);
}

int CLogMsg::FormatLine(char* buf, int level, const char* fmt, va_list ap, int* prefixLength)
{
    constexpr int kLimit = 2048;
    int pre;
    if (g_timeStamp.load(std::memory_order_relaxed)) {
        SYSTEMTIME st;
        LogLocalTime(&st);
        pre = std::snprintf(buf, kLimit, "[%d/%02d/%02d %02d:%02d:%02d.%03d-%c]", st.wYear, st.wMonth, st.wDay,
                            st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, LevelLetter(level));
        if (pre < 0 || pre >= kLimit) return -1;
    } else {
        pre = 23;
        std::memset(buf, ' ', size_t(pre));
        buf[pre] = 0;
    }
    int n = std::vsnprintf(buf + pre, size_t(kLimit - pre), fmt ? fmt : "", ap);
    if (n < 0 || pre + n >= 2047) return -1;
    if (prefixLength) *prefixLength = pre;
    return pre + n;
}

void CLogMsg::SetProgress(uint32_t current, uint32_t total)
{
    if (current == 0 && total == 0) return;
    if (CBaseView* s = g_sink.load()) s->SetProgress(current, total);
    if (GetServerMode() != 0) {
        if (auto remote = GetRemoteOutput()) remote->SetProgress("ALL", current, total);
    }
}

void CLogMsg::PrintLogV(int level, const char* fmt, va_list ap)
{
    char line[kLineBufferSize];
    int pre = 0;
    int len = FormatLine(line, level, fmt, ap, &pre);
    if (len < 0) return;

    if (m_logFile) {
        std::shared_lock<WriterFirstLock> lk(g_writerMx);
        if (g_writer && NeedsRollOver(*g_writer)) {
            lk.unlock();
            CheckLogFileSize();
            lk.lock();
        }
        if (g_writer) g_writer->WriteLogText(level, line + pre, size_t(len - pre));
    }

    std::memcpy(line + len, "\r\n", 3);
    if (level & LOG_FILE_ONLY) return;
    std::lock_guard<std::recursive_mutex> l(g_logLock);
    if (CBaseView* s = g_sink.load()) s->Print(level, "%s", line);
    if (g_serverMode.load() == 1 && g_closing.load() == 0 && g_remote) g_remote->Output("ALL", level, line);
}

void CLogMsg::PrintLog(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PrintLogV(level, fmt, ap);
    va_end(ap);
}

int CLogMsg::MsgBox(unsigned type, const char* fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0 || n >= 2047) return rcode::settings::kTextTooLong;
    return ShowMessageBox(buf, "MultiPylon", type);
}

void CLogMsg::PrintHex(int level, const void* data, int length, int bytesPerLine)
{
    if (bytesPerLine < 1 || bytesPerLine > 15) bytesPerLine = 16;
    if (!data || length == 0) return;
    const auto* p = static_cast<const unsigned char*>(data);
    static const char kHex[] = "0123456789ABCDEF";
    char text[16 * 3 + 1];
    size_t used = 0;
    for (int i = 0; i < length; ++i) {
        if (i != 0 && i % bytesPerLine == 0) {
            text[used] = 0;
            PrintLog(level, "%s", text);
            used = 0;
        }
        text[used++] = kHex[p[i] >> 4];
        text[used++] = kHex[p[i] & 15];
        text[used++] = ' ';
    }
    text[used] = 0;
    PrintLog(level, "%s", text);
}

int CLogMsg::EnableTimeStamp(int on)
{
    g_timeStamp = on;
    return on;
}

int CLogMsg::IsTimeStampEnabled() { return g_timeStamp.load(); }

void CLogMsg::PrintWinError(CString name, uint32_t code)
{
    // Codes here are the system's error numbers; strerrordesc_np is
    // thread-safe and gives no text for an unknown number.
    const char* text = code <= 0x7FFFFFFFu ? ::strerrordesc_np(int(code)) : nullptr;
    if (text && *text) PrintLog(LOG_ERROR, "%s failure: (0x%08X) %s\n", name.GetString(), code, text);
    else PrintLog(LOG_ERROR, "%s failure: (0x%08X)", name.GetString(), code);
}

void CLogMsg::EnableLogFile(int on) { m_logFile = on; }

CString CLogMsg::GetLogFilePath() const
{
    std::lock_guard<std::mutex> l(g_pathMx);
    return m_logPath;
}

int CLogMsg::InitLog(CLogMsg* owner, const CString& path, CBaseView* sink)
{
    if (path.IsEmpty()) {
        CloseLog();
        SetSink(sink);
        return rcode::kOk;
    }
    CloseLog();
    bool ok;
    {
        std::lock_guard<std::mutex> roll(g_rollMx);
        ok = ReplaceWriterLocked(path);
    }
    SetSink(sink);
    if (!ok) {
        if (owner) owner->PrintLog(LOG_ERROR, "Sorry,Open Log File Error, Log Path=%s", path.GetString());
        return rcode::kFailed;
    }
    if (owner) {
        std::lock_guard<std::mutex> l(g_pathMx);
        owner->m_logPath = path;
    }
    return rcode::kOk;
}

void CLogMsg::CloseLog()
{
    std::shared_ptr<CHtmlLogWriter> old;
    {
        std::lock_guard<std::mutex> roll(g_rollMx);
        std::unique_lock<WriterFirstLock> lk(g_writerMx);
        old = std::move(g_writer);
    }
    old.reset();
    std::lock_guard<std::recursive_mutex> l(g_logLock);
    g_sink = nullptr;
    g_parked = nullptr;
}

int CLogMsg::CheckLogFileSize() { return RollOverIfFull(this); }

int CLogMsg::RollOverIfFull(CLogMsg* owner)
{
    auto overLimit = [] {
        std::shared_lock<WriterFirstLock> lk(g_writerMx);
        return g_writer && NeedsRollOver(*g_writer);
    };
    if (!overLimit()) return 1;

    CString path;
    bool ok;
    {
        // Several threads may see the same full file; the first rolls it
        // over and the others find the new, short one.
        std::lock_guard<std::mutex> roll(g_rollMx);
        if (!overLimit()) return 1;
        path = MakeNextLogFileName();
        ok = ReplaceWriterLocked(path);
        if (ok && owner) {
            std::lock_guard<std::mutex> l(g_pathMx);
            owner->m_logPath = path;
        }
    }
    if (!ok) {
        // The failed roll-over left no run log, so this line reaches only
        // the window and the client.
        CLogMsg note;
        note.PrintLog(LOG_ERROR, "Sorry,Open Log File Error, Log Path=%s", path.GetString());
    }
    return 1;
}

CString CLogMsg::MakeNextLogFileName()
{
    SYSTEMTIME st;
    LogLocalTime(&st);
    CString folder = FolderOf(GetRunLogPath());
    while (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder = folder.Left(folder.GetLength() - 1);
    CString stamp;
    stamp.Format("%02d-%02d-%02d", st.wHour, st.wMinute, st.wSecond);
    CString name;
    name.Format("%s/log_%s.txt", folder.GetString(), stamp.GetString());
    // A file that fills up within one second must not be replaced by its
    // successor of the same name.
    for (int i = 2; FileExists(name) && i < 10000; ++i)
        name.Format("%s/log_%s_%d.txt", folder.GetString(), stamp.GetString(), i);
    return name;
}

int CLogMsg::ReopenLogFile(const CString& path)
{
    bool ok;
    {
        std::lock_guard<std::mutex> roll(g_rollMx);
        ok = ReplaceWriterLocked(path);
        if (ok) {
            std::lock_guard<std::mutex> l(g_pathMx);
            m_logPath = path;
        }
    }
    if (!ok) {
        PrintLog(LOG_ERROR, "Sorry,Open Log File Error, Log Path=%s", path.GetString());
        return rcode::kFailed;
    }
    return rcode::kOk;
}

std::shared_ptr<CHtmlLogWriter> CLogMsg::GetRunLogWriter()
{
    // Whoever appends through this writer (sections, reports, the project's
    // dump) is held to the same limit as the lines.
    RollOverIfFull(nullptr);
    std::shared_lock<WriterFirstLock> lk(g_writerMx);
    return g_writer;
}

CString CLogMsg::GetRunLogPath()
{
    std::shared_lock<WriterFirstLock> lk(g_writerMx);
    return g_writer ? g_writer->GetFilePath() : CString();
}

// The sink is swapped under the log lock, so once a setter returns the old
// sink is no longer inside Print and its owner may destroy it.
CBaseView* CLogMsg::GetSink() { return g_sink.load(); }

void CLogMsg::SetSink(CBaseView* sink)
{
    std::lock_guard<std::recursive_mutex> l(g_logLock);
    g_sink = sink;
}

void CLogMsg::ParkSink()
{
    std::lock_guard<std::recursive_mutex> l(g_logLock);
    g_parked = g_sink.exchange(nullptr);
    g_closing = 1;
}

void CLogMsg::UnparkSink()
{
    std::lock_guard<std::recursive_mutex> l(g_logLock);
    g_sink = g_parked.exchange(nullptr);
    g_closing = 0;
}

void CLogMsg::SetClosing(int closing) { g_closing = closing; }
int CLogMsg::IsClosing() { return g_closing.load(); }
void CLogMsg::SetRollOverLimit(uint64_t bytes) { g_rollOver = bytes; }
uint64_t CLogMsg::GetRollOverLimit() { return g_rollOver.load(); }

void DebugPrint(const char* fmt, ...)
{
    SYSTEMTIME st;
    CLogMsg::LogLocalTime(&st);
    char buf[2048];
    int pre = std::snprintf(buf, sizeof buf, "[MultiPyoln-MSG:%d:%d:%d.%d]", st.wHour, st.wMinute, st.wSecond,
                            st.wMilliseconds);
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + pre, sizeof buf - size_t(pre), fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0 || pre + n >= 2047) return;
    std::fputs(buf, stderr);
}
