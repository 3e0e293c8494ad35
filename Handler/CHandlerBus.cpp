/*
 * Formats a serial-layer message behind a time stamp that ends in -E], -W] or -N] and hands the
 * finished line to the plug-in's log.
 */
#include "CHandlerBus.h"

#include <cstdio>

void CHandlerBus::PrintLog(int level, const char* fmt, ...)
{
    const char letter = level == 2 ? 'E' : level == 1 ? 'W' : 'N';
    char tail[4] = {'-', letter, ']', 0};
    const std::string stamp = CHandlerLinkLog::Stamp(tail);
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // A message too long for the buffer is dropped whole, which also keeps n inside buf for the
    // copy below.
    if (n < 0 || stamp.size() + size_t(n) >= 2047) return;
    m_log.WriteRaw(stamp + std::string(buf, size_t(n)) + "\r\n");
}
