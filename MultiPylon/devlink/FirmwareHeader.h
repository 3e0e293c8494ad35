// The 32-byte header at the start of a firmware file: its kind (programmer
// firmware "ZIDE" or MP firmware "QJMP"), version, build date and the model
// family it is made for.
#pragma once

#include "common/platform/CString.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFirmwareHeaderSize = 32;
constexpr uint32_t kFirmwareModelSize = 14;

enum : int {
    FIRMWARE_KIND_NONE = 0,
    FIRMWARE_KIND_PROGRAMMER = 1,  // "ZIDE"
    FIRMWARE_KIND_MP = 2,          // "QJMP"
};

struct FirmwareHeader {
    int kind = FIRMWARE_KIND_NONE;
    uint8_t versionMinor = 0;
    uint8_t versionMajor = 0;
    CString model = "unknown";  // model family text; "unknown" until read
    CString date;               // build date as "%d%02d%02d"
};

// Reads the header from the first bytes of a file. 0 with the header filled,
// -1 when fewer than 32 bytes are given or the magic is neither kind (the
// header then keeps its kind 0). The model text never reaches past its 14
// bytes, zero-terminated or not.
int ParseFirmwareHeader(const uint8_t* bytes, size_t length, FirmwareHeader& header);
// The same for the file at path; -1 also when it does not open.
int ReadFirmwareHeaderFile(const CString& path, FirmwareHeader& header);
