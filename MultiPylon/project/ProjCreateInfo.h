// The parameters a project was created with (CREATEPARA tag). This holds
// the texts the project object reads; the payload joins with the
// creation-parameters work.
#pragma once

#include "CString.h"

#include <utility>
#include <vector>

struct ProjCreateInfo {
    CString ChipName;
    CString Adapter;
    CString TargetFile;
    CString FunctionMode;
    CString TemplatePath;
    std::vector<std::pair<CString, CString>> Pairs;   // (category, "{name}{value}")

    void Reset() { *this = ProjCreateInfo(); }
};
