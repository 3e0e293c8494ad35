// NAND data files loaded as they are ("Data File Only" mode): the file is
// copied byte for byte into the data buffer from address 0 and its length,
// or with the switch [Option] NandDataFileOnlyRecordValidLength of
// sysconfig.ini its length without trailing 0xFF bytes, is recorded in the
// chip's special buffer with the mode 5.
//
// Files are moved in bounded pieces; a file of 4 GiB or more is refused
// (the recorded lengths are 32-bit).
#pragma once

#include "CChipSpcBuff.h"
#include "common/CLogMsg.h"
#include "common/abi/IDataBuffer.h"
#include "common/platform/CString.h"

#include <cstdint>

struct NandLoadContext {
    IDataBuffer* buffer = nullptr;    // the data buffer (through the remapping view)
    CLogMsg* log = nullptr;           // the project's logger
    CChipSpcBuff* spcBuff = nullptr;  // the special buffer that gets the mode and length words
};

namespace nandfile {
constexpr uint32_t kModeDataFile = 5;
constexpr uint32_t kModeWordOffset = 0;
constexpr uint32_t kLengthWordOffset = 1000;
// Pieces of the plain copy and of the backwards scan for trailing 0xFF.
constexpr uint32_t kCopyPiece = 1u << 20;
constexpr uint32_t kScanPiece = 0x35000;
} // namespace nandfile

// The switch of "<folder>/sysconfig.ini"; 0.
int GetNandDataFileOnlyOption(bool& recordValidLength, const CString& folder);
// 0 with the special-buffer words written, or -1 (logged).
int LoadNandDataFile(NandLoadContext& ctx, const CString& path, bool recordValidLength);
// 1 with the file's length, 0 on failure (logged).
int LoadPartitionFile(NandLoadContext& ctx, const CString& path, uint64_t bufferAddress, uint32_t& length);
// 1 with the length without trailing 0xFF bytes, 0 on failure (logged).
int LoadPartitionFileValidLength(NandLoadContext& ctx, const CString& path, uint64_t bufferAddress,
                                 uint32_t& validLength);
