// The parameters a project was created with, stored in the project file as
// the CREATEPARA tag: chip, adapter, function mode, target file and the
// creation properties as (category, "{name}{value}") pairs.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <utility>
#include <vector>

class CSerial;

struct ProjCreateInfo {
    CString ChipName;
    CString Adapter;
    CString TargetFile;
    CString FunctionMode;
    CString TemplatePath;   // set by template creation; not stored in the tag
    std::vector<std::pair<CString, CString>> Pairs;

    // Empties the stream and writes the payload; 0, or -38 on a stream failure.
    int Serial(CSerial& out) const;
    // Reads the payload and appends its pairs (existing pairs stay); 0, or
    // -38 on a short or broken payload, which leaves the record unchanged.
    int SerialIn(CSerial& in);
    void Reset();
};
