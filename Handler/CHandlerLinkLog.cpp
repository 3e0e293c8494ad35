/*
 * Writes the plug-in's log file. Log passes its arguments to VLog, which formats and stamps the
 * text and gives the line to WriteRaw for output. The lock is taken around the file work and not
 * during formatting. While no file is open, lines are silently dropped.
 */
#include "CHandlerLinkLog.h"

#include <ctime>

CHandlerLinkLog::~CHandlerLinkLog() { Close(); }

bool CHandlerLinkLog::Open(const std::string& path)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "wb");
    return m_file != nullptr;
}

void CHandlerLinkLog::Close()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

std::string CHandlerLinkLog::Stamp(const char* close)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char b[64];
    std::snprintf(b, sizeof b, "[%d/%02d/%02d %02d:%02d:%02d%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, close);
    return b;
}

void CHandlerLinkLog::WriteRaw(const std::string& line)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_file) return;
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

void CHandlerLinkLog::VLog(const char* fmt, va_list ap)
{
    char buf[1024];
    const int prefix = std::snprintf(buf, sizeof buf, "[HandlerLinkMsg]");
    const int n = std::vsnprintf(buf + prefix, sizeof buf - size_t(prefix), fmt, ap);
    // The prefix takes 16 of the 1022 characters allowed, which leaves 1006 for the message. The
    // check also keeps a truncated text from being read past the buffer.
    if (n < 0 || prefix + n > 1022) return;
    WriteRaw(Stamp("]") + std::string(buf, size_t(prefix + n)) + "\r\n");
}

void CHandlerLinkLog::Log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VLog(fmt, ap);
    va_end(ap);
}
