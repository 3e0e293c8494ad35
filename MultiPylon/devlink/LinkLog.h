// A failure of a device step is told twice: on the link's own log, where the
// operator sees it at once, and in the site's log file, which keeps the
// history of that one programmer.
#pragma once

class CPylonDev;

// Formats once, prefixes nothing: the text goes at linkLevel to the link's
// log and at siteLevel to the site log of the link's alias.
void LogLinkAndSite(CPylonDev* link, int linkLevel, int siteLevel, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
