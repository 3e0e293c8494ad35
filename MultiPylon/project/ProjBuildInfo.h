// The five project information texts (PROJINFO tag).
#pragma once

#include "common/platform/CString.h"

struct ProjBuildInfo {
    CString BuildVersion;
    CString BuildTime;
    CString Author;
    CString Description;
    CString BuildOn;

    void Reset() { *this = ProjBuildInfo(); }
};
