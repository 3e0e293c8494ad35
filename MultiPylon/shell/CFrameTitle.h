// The main window's title: the brand's version title, the site's own custom
// part from custom.ini beside the program, and "-GUI " with the build version.
#pragma once

#include "common/platform/CString.h"

class CFrameTitle {
public:
    // [Config] Title of "<appDir>/custom.ini" (at most 127 characters); empty
    // when the file does not exist.
    static CString GetCustomTitle(const CString& appDir);
    // versionTitle + custom + "-GUI " + build (no blank before "-GUI").
    static CString Make(const CString& versionTitle, const CString& customTitle, const CString& buildVersion);
};
