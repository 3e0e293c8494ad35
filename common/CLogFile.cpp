#include "CLogFile.h"

#include "common/platform/TimeUtil.h"

#include <cstdarg>

CLogFile::~CLogFile() { Close(); }

int CLogFile::Open(const CString& path)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.GetString(), "wb");
    return m_file ? 0 : -1;
}

void CLogFile::Close()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

bool CLogFile::IsOpen() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_file != nullptr;
}

void CLogFile::PrintLog(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PrintLogV(level, fmt, ap);
    va_end(ap);
}

void CLogFile::PrintLogV(int level, const char* fmt, va_list ap)
{
    char text[2048];
    int n = std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    if (n < 0 || n > 2046) return;
    SYSTEMTIME st;
    LogLocalTime(&st);
    char prefix[64];
    if (m_prefix == Prefix::WithMillis)
        std::snprintf(prefix, sizeof prefix, "[%d/%02d/%02d %02d:%02d:%02d:%03d-%c]", st.wYear, st.wMonth, st.wDay,
                      st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, LevelLetter(level));
    else
        std::snprintf(prefix, sizeof prefix, "[%d/%02d/%02d %02d:%02d:%02d-%c]", st.wYear, st.wMonth, st.wDay,
                      st.wHour, st.wMinute, st.wSecond, LevelLetter(level));
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_file) return;
    std::fputs(prefix, m_file);
    std::fwrite(text, 1, size_t(n), m_file);
    std::fputs("\r\n", m_file);
    std::fflush(m_file);
}
