// One row of SNTable (the serial-number database) in memory; also the info
// part of a socket's serial-number data item. Copied by value.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

struct SNTableRecord {
    uint32_t ProgramIndex = 0;
    uint32_t SNT = 0;             // CRC-32 of the serial-number record
    uint64_t SNLocation = 0;
    uint32_t SNLen = 0;
    CString UID;
    int32_t ProgramStatus = 0;
    CString ProgramStart;
    CString ProgramEnd;
    int32_t VerifyStatus = 0;
    CString VerifyStart;
    CString VerifyEnd;
    int32_t VerifyPassCnt = 0;
    int32_t VerifyFailCnt = 0;

    void Clear() { *this = SNTableRecord(); }
};
