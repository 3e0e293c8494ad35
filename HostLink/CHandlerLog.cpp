/*
 * Puts a fixed prefix before each formatted text and passes the line to stderr and to the owner's
 * callback.
 */
#include "CHandlerLog.h"

#include <cstdio>

void CHandlerLog::SetCallback(void* owner, Callback callback)
{
    // Stored before the callback, so a thread that sees the first callback also sees its owner.
    m_owner = owner;
    m_callback = callback;
}

void CHandlerLog::PrintLog(int, const char* fmt, ...)
{
    char buf[2048];
    const int prefix = std::snprintf(buf, sizeof buf, "[HandleMng-MSG]");
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + prefix, sizeof buf - size_t(prefix), fmt, ap);
    va_end(ap);
    // The prefix takes 15 characters, which leaves 2031 for the text; anything longer is dropped
    // whole.
    if (n < 0 || prefix + n > kMaxText) return;
    std::string line(buf, size_t(prefix + n));
    line += "\r\n";
    if (m_debugOut) std::fputs(line.c_str(), stderr);
    if (Callback cb = m_callback.load()) cb(m_owner.load(), line);
}
