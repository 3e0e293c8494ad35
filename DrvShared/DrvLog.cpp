/*
 * Formats one line, cut at 2047 characters, and passes it through "%s" so its percent signs stay
 * literal.
 */
#include "DrvLog.h"

#include "common/CLogMsg.h"

#include <cstdarg>
#include <cstdio>

void DrvLog(const DrvPara* para, int level, const char* fmt, ...)
{
    if (!para || !para->logger) return;
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    para->logger->PrintLog(level, "%s", line);
}
