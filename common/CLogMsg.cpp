#include "CLogMsg.h"
#include "CBaseView.h"
#include "MsgBoxHook.h"
#include "TimeUtil.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::atomic<CBaseView*> g_sink{nullptr};
std::atomic<CBaseView*> g_parked{nullptr};
std::atomic<int> g_closing{0};
std::atomic<int> g_timeStamp{1};
std::atomic<uint64_t> g_rollOver{0};
std::recursive_mutex g_logLock;

char LevelLetter(int level)
{
    switch (level) {
    case 1: return 'W';
    case 2: return 'E';
    default: return 'N';
    }
}
} // namespace

CLogMsg::~CLogMsg() = default;

void CLogMsg::SetProgress(uint32_t current, uint32_t total)
{
    if (current == 0 && total == 0) return;
    if (CBaseView* s = g_sink.load()) s->SetProgress(current, total);
}

void CLogMsg::PrintLogV(int level, const char* fmt, va_list ap)
{
    char line[2048];
    std::memset(line, 0, sizeof line);
    int pre;
    if (g_timeStamp.load()) {
        SYSTEMTIME st;
        GetLocalTime(&st);
        pre = std::snprintf(line, sizeof line, "[%d/%02d/%02d %02d:%02d:%02d.%03d-%c]", st.wYear, st.wMonth, st.wDay,
                            st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, LevelLetter(level));
    } else {
        pre = 23;
        std::memset(line, ' ', 23);
    }
    int n = std::vsnprintf(line + pre, sizeof line - size_t(pre), fmt ? fmt : "", ap);
    if (n < 0 || pre + n >= 2047) return;
    int len = pre + n;
    std::memcpy(line + len, "\r\n", 3);
    if ((level & LOG_FILE_ONLY) == 0) {
        std::lock_guard<std::recursive_mutex> l(g_logLock);
        if (CBaseView* s = g_sink.load()) s->Print(level, "%s", line);
    }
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
    if (n < 0 || n >= 2047) return -3;
    return ShowMessageBox(buf, "MultiPylon", type);
}

void CLogMsg::PrintHex(int level, const void* data, int length, int bytesPerLine)
{
    if (bytesPerLine < 1 || bytesPerLine > 15) bytesPerLine = 16;
    if (!data || length == 0) return;
    const auto* p = static_cast<const unsigned char*>(data);
    CString text;
    for (int i = 0; i < length; ++i) {
        if (i != 0 && i % bytesPerLine == 0) {
            PrintLog(level, "%s", text.GetString());
            text.Empty();
        }
        text.AppendFormat("%02X ", p[i]);
    }
    PrintLog(level, "%s", text.GetString());
}

int CLogMsg::EnableTimeStamp(int on)
{
    g_timeStamp = on;
    return on;
}

int CLogMsg::IsTimeStampEnabled() { return g_timeStamp.load(); }

void CLogMsg::PrintWinError(CString name, uint32_t code)
{
    const char* text = std::strerror(int(code));
    if (text && *text) PrintLog(2, "%s failure: (0x%08X) %s\n", name.GetString(), code, text);
    else PrintLog(2, "%s failure: (0x%08X)", name.GetString(), code);
}

void CLogMsg::EnableLogFile(int on) { m_logFile = on; }

int CLogMsg::InitLog(CLogMsg* /*owner*/, const CString& /*path*/, CBaseView* sink)
{
    g_sink = sink;
    return 0;
}

void CLogMsg::CloseLog()
{
    g_sink = nullptr;
    g_parked = nullptr;
}

int CLogMsg::CheckLogFileSize() { return 1; }
CString CLogMsg::MakeNextLogFileName() { return CString(); }
int CLogMsg::ReopenLogFile(const CString& /*path*/) { return -1; }

CBaseView* CLogMsg::GetSink() { return g_sink.load(); }
void CLogMsg::SetSink(CBaseView* sink) { g_sink = sink; }
void CLogMsg::ParkSink() { g_parked = g_sink.exchange(nullptr); g_closing = 1; }
void CLogMsg::UnparkSink() { g_sink = g_parked.exchange(nullptr); g_closing = 0; }
void CLogMsg::SetClosing(int closing) { g_closing = closing; }
int CLogMsg::IsClosing() { return g_closing.load(); }
void CLogMsg::SetRollOverLimit(uint64_t bytes) { g_rollOver = bytes; }
uint64_t CLogMsg::GetRollOverLimit() { return g_rollOver.load(); }

void DebugPrint(const char* fmt, ...)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char buf[2048];
    int pre = std::snprintf(buf, sizeof buf, "[MultiPyoln-MSG:%d:%d:%d.%d]", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + pre, sizeof buf - size_t(pre), fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0 || pre + n >= 2047) return;
    std::fputs(buf, stderr);
}
