// The parameters a project was created with (CREATEPARA tag). This holds
// the texts the project object reads; the payload joins with the
// creation-parameters work.
#pragma once

#include "CString.h"

#include <utility>

class CSerial;
#include <vector>

struct ProjCreateInfo {
    CString ChipName;
    CString Adapter;
    CString TargetFile;
    CString FunctionMode;
    CString TemplatePath;
    std::vector<std::pair<CString, CString>> Pairs;   // (category, "{name}{value}")

    // The payload joins with the creation-parameters work; until then a
    // record is taken as it stands. 0, or -38.
    int SerialIn(CSerial&) { return 0; }
    void Reset() { *this = ProjCreateInfo(); }
};
