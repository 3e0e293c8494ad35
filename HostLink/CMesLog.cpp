/*
 * Formats log lines on the calling thread and hands each to a worker thread as a heap string,
 * whose ownership travels in the message's lParam. The worker writes it through Append, which
 * direct writes share under m_fileLock. Flush posts a promise through the same queue and waits
 * until the worker fulfils it.
 */
#include "CMesLog.h"

#include "common/platform/TimeUtil.h"

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {
constexpr UINT kMsgLogLine = 0x801;
constexpr UINT kMsgFlush = 0x802;
} // namespace

CMesLog::CMesLog()
{
    m_thread.m_context = this;
    m_thread.m_handler = &CMesLog::ThreadHandler;
    m_thread.Start();
}

CMesLog::~CMesLog()
{
    // The handler works on this object, so the thread is stopped before the file is closed.
    m_thread.Stop();
    Close();
}

int CMesLog::ThreadHandler(const MSG& msg, void* context)
{
    auto* self = static_cast<CMesLog*>(context);
    if (msg.message == kMsgLogLine) {
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(msg.lParam));
        if (line) self->Append(*line);
    } else if (msg.message == kMsgFlush) {
        std::unique_ptr<std::promise<void>> done(reinterpret_cast<std::promise<void>*>(msg.lParam));
        if (done) done->set_value();
    }
    return 0;
}

bool CMesLog::Open(const std::string& path)
{
    // Runs before the lock is taken: the worker needs m_fileLock to write the queued lines, so
    // waiting while holding it would deadlock.
    Flush();
    std::lock_guard<std::mutex> l(m_fileLock);
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "wb");
    return m_file != nullptr;
}

void CMesLog::Close()
{
    if (m_thread.IsRunning()) Flush();
    std::lock_guard<std::mutex> l(m_fileLock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

bool CMesLog::IsOpen()
{
    std::lock_guard<std::mutex> l(m_fileLock);
    return m_file != nullptr;
}

void CMesLog::Append(const std::string& line)
{
    std::lock_guard<std::mutex> l(m_fileLock);
    if (!m_file) return;
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

// Bypasses the queue, so this line can land ahead of lines logged earlier but still waiting;
// m_enabled is not checked.
void CMesLog::WriteDirect(const std::string& line) { Append(line); }

void CMesLog::Flush()
{
    auto done = std::make_unique<std::promise<void>>();
    std::future<void> f = done->get_future();
    if (!m_thread.Post(kMsgFlush, 0, reinterpret_cast<LPARAM>(done.get()))) return;
    // The handler deletes the promise; had the post failed, the unique_ptr would have freed it.
    done.release();
    f.wait();
}

void CMesLog::Log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VLog(fmt, ap);
    va_end(ap);
}

void CMesLog::VLog(const char* fmt, va_list ap)
{
    if (!m_enabled) return;
    static const char kPrefix[] = "[QJMES-MSG]";
    char text[kMaxLine + 2];
    std::memcpy(text, kPrefix, sizeof kPrefix);
    const size_t pre = sizeof kPrefix - 1;
    const int n = std::vsnprintf(text + pre, sizeof text - pre, fmt ? fmt : "", ap);
    // vsnprintf returns the untruncated length. The prefix takes 11 characters, so a text of 1011
    // passes and one of 1012 is dropped.
    if (n < 0 || pre + size_t(n) > kMaxLine) return;
    std::string line(text, pre + size_t(n));
    line += "\r\n";
    if (m_debugOut) std::fputs(line.c_str(), stderr);
    if (!m_thread.IsRunning()) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d:%03d]", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    auto copy = std::make_unique<std::string>(stamp + line);
    if (m_thread.Post(kMsgLogLine, 0, reinterpret_cast<LPARAM>(copy.get()))) copy.release();
}
