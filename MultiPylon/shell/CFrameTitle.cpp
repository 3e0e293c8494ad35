/*
 * Composes a window title from a version title, an optional custom title read from custom.ini, and
 * the build version.
 */
#include "CFrameTitle.h"

#include "common/platform/IniFile.h"

#include <sys/stat.h>

CString CFrameTitle::GetCustomTitle(const CString& appDir)
{
    CString path = appDir + "/custom.ini";
    struct stat st;
    if (::stat(path.GetString(), &st) != 0 || !S_ISREG(st.st_mode)) return CString();
    char buf[128] = {};
    GetPrivateProfileString("Config", "Title", "", buf, sizeof buf, path.GetString());
    return CString(buf);
}

CString CFrameTitle::Make(const CString& versionTitle, const CString& customTitle, const CString& buildVersion)
{
    CString title = versionTitle + customTitle;
    // For example, "A", "B" and "1.0" give "AB-GUI 1.0"; an empty custom title gives "A-GUI 1.0".
    title.AppendFormat("-GUI %s", buildVersion.GetString());
    return title;
}
