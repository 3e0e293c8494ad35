// Firmware to one connected programmer: command 19 announces the file by
// name, command 20 carries it in blocks, command 21 ends the download.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CPylonDev;

enum : uint32_t {
    CMD_FIRMWARE_BEGIN = 19,
    CMD_FIRMWARE_BLOCK = 20,
    CMD_FIRMWARE_END = 21,
};
constexpr uint32_t kFirmwareBlockSize = 32768;

// The part of the path behind its last '/' or '\'.
CString FirmwareFileName(const CString& path);
// 0 when all three commands succeeded, else the first non-zero result of a
// command, or -38 when the link is not connected or the file does not open.
// Progress (file position, file length) goes to the site's panel after
// every block.
int DownloadFirmware(CPylonDev* link, const CString& path);
