// The ChipInfo and Option blocks of an option file.
//
//   ChipInfo: u32 chip word, texts chip name, adapter name, checksum type,
//             u32 operation mask, texts checksum library path, author,
//             date, program version
//   Option:   u32 Check ID, u32 flags, u64 start, u64 end, u32 checksum
//             index, u32 0, 3, 0, u32 N, then per operation with a flow:
//             u32 command, u32 bit, u32 word, text name, u32 K, K x u32 codes
#pragma once

#include "OptOperation.h"
#include "common/CByteBuffer.h"

struct OptChipInfoBlock {
    uint32_t chipWord = 0;
    CString chipName, adapterName, checksumText;
    uint32_t mask = 0;
    CString checksumPath, author, date, version;
};

struct OptOptionBlock {
    uint32_t checkId = 0, flags = 0;
    uint64_t start = 0, end = 0;
    uint32_t checksumIndex = 0;
    OptOperationList flows;   // command, bit, word, name and flow of each stored operation
};

void BuildOptChipInfo(const OptChipInfoBlock& in, CByteBuffer& out);
bool ParseOptChipInfo(CByteBuffer& in, OptChipInfoBlock& out);
void BuildOptOption(const OptOptionBlock& in, const OptOperationList& operations, CByteBuffer& out);
bool ParseOptOption(CByteBuffer& in, OptOptionBlock& out);
