/*
 * Formats a report line on the stack and passes it to the derived sink.
 */
#include "IReportlog.h"

#include <cstdarg>
#include <cstdio>

void IReportlog::Print(const char* format, ...)
{
    char line[2048];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format ? format : "", ap);
    va_end(ap);
    if (n < 0 || size_t(n) > kLineLimit) return;
    // Overwrites the terminator, so Deliver must rely on the length.
    line[n] = '\r';
    line[n + 1] = '\n';
    Deliver(line, size_t(n) + 2);
}
