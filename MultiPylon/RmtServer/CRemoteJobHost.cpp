/*
 * Formats a remote job's messages, cut to 1023 bytes, and passes them on under the site's serial
 * number.
 */
#include "CRemoteJobHost.h"

#include "CIceServerApp.h"

#include <cstdarg>
#include <cstdio>

void CRemoteJobHost::Print(int level, const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    m_app.OutputText(m_siteSN.GetString(), level, text);
}
