// What an outside caller of the SumCalc library sees: the context record
// passed to every export, and the types of the exports bound by name.
//
// The context record keeps the field order of the 32-bit record it comes
// from; on a 64-bit build the two pointers take 8 bytes each at natural
// alignment, so the layout is:
//   offset  0  u32   kind: 1 byte sum, 2 word sum, 3 CRC-16, 4 CRC-32
//   offset  4  12 bytes, not used by SumCalc
//   offset 16  IDataBuffer* data object (Read, Write, GetSize)
//   offset 24  IOutput*     output sink (Info, Warning, Error, SetProgress, SetProgPos)
//   offset 32  u32   CRC-16 result of Std_VFCRC16_Checksum_Cal (low 16 bits of its register)
//   offset 36  u32   set to 0 by Std_VFCRC16_Checksum_Cal
//   size 40
#pragma once

#include "common/abi/IDataBuffer.h"
#include "common/abi/IOutput.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    STDCHK_BYTE_SUM = 1,
    STDCHK_WORD_SUM = 2,
    STDCHK_CRC16 = 3,
    STDCHK_CRC32 = 4,
};

struct Std_Checksum_Ctx {
    uint32_t kind;
    uint8_t reserved[12];
    IDataBuffer* data;
    IOutput* output;
    uint32_t crc16;
    uint32_t crc16High;
};

static_assert(offsetof(Std_Checksum_Ctx, kind) == 0);
static_assert(offsetof(Std_Checksum_Ctx, data) == 16);
static_assert(offsetof(Std_Checksum_Ctx, output) == 24);
static_assert(offsetof(Std_Checksum_Ctx, crc16) == 32);
static_assert(offsetof(Std_Checksum_Ctx, crc16High) == 36);
static_assert(sizeof(Std_Checksum_Ctx) == 40);

extern "C" {
// 64-bit value of the context's kind (0 for an unknown kind). For CRC-32 the
// caller keeps the register's low 32 bits and the byte counter between calls
// and finishes once with Get_CRC32sum.
using PFN_Std_Checksum_Cal = uint64_t (*)(Std_Checksum_Ctx* ctx, uint32_t start, uint32_t count, uint64_t init,
                                          uint32_t mask, uint32_t* byteCounter, uint32_t progress);
using PFN_Std_VFCRC16_Checksum_Cal = uint32_t (*)(Std_Checksum_Ctx* ctx, uint32_t start, uint32_t count,
                                                  uint32_t init, uint32_t unused1, uint32_t unused2,
                                                  uint32_t progress);
using PFN_Get_CRC32sum = uint32_t (*)(uint32_t reg, uint32_t* byteCounter);
using PFN_SumPrintLog = int (*)(Std_Checksum_Ctx* ctx, uint32_t level, const char* text);
using PFN_SumReadBuffer = uint64_t (*)(Std_Checksum_Ctx* ctx, uint64_t address, void* target, int32_t length);
using PFN_SumWriteBuffer = uint64_t (*)(Std_Checksum_Ctx* ctx, uint64_t address, const void* source,
                                        int32_t length);
using PFN_GetBufferSize = uint64_t (*)(Std_Checksum_Ctx* ctx);
using PFN_SumSetProgress = int (*)(Std_Checksum_Ctx* ctx, uint32_t value);
using PFN_SumSetProgPos = int (*)(Std_Checksum_Ctx* ctx, uint32_t value);
}
