/*
 * Formats a library line into a local array and passes it on with a line end.
 */
#include "CDataBufLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void CDataBufLog::SetProgress(unsigned current, unsigned total)
{
    if (m_owner) m_owner->SetProgress(current, total);
}

void CDataBufLog::Log(int level, const char* fmt, ...)
{
    if (!m_owner) return;
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt ? fmt : "", ap);
    va_end(ap);
    // 2045 characters plus CR, LF and the terminating null fill line exactly.
    if (n < 0 || n > kMaxLine) return;
    std::memcpy(line + n, "\r\n", 3);
    m_owner->PrintLog(level, "%s", line);
}
