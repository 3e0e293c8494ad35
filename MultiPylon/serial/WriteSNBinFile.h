// The one-shot writer of a serial-number data file: header, info JSON, then
// the whole data area.
#pragma once

#include "SNBinHeader.h"

#include "common/platform/CString.h"

#include <cstdint>

// True with the data area's file position (256 + info length); false with
// the error text. The file appears whole or not at all.
bool WriteSNBinFile(SNBinHeader header, const CString& path, const CString& info, const uint8_t* data,
                    uint64_t length, uint64_t& position, CString& error);
