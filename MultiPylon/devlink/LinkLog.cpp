/*
 * Formats a message once and hands the finished text to the link's log and then to its site's log
 * file.
 */
#include "LinkLog.h"
#include "CPylonDev.h"
#include "common/LogFolders.h"

#include <cstdarg>
#include <cstdio>

void LogLinkAndSite(CPylonDev* link, int linkLevel, int siteLevel, const char* fmt, ...)
{
    if (!link || !fmt) return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Passed through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    link->PrintLog(linkLevel, "%s", text);
    PrintSiteLog(siteLevel, link->SiteAlias(), "%s", text);
}
