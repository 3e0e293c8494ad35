// The "ALVF" valid-data map: a block-by-block summary of a data buffer that
// tells the programmer which ranges hold one repeated 32-bit value and which
// hold data it has to read. Built by the project's data buffer, stored in the
// project file unchanged and sent to the programmer unchanged.
//
// Layout (little-endian): "ALVF", size low 32 bits, block size, entry count
// n, header size 32, size high 32 bits, 8 zero bytes; then n packed entries
// of u8 kind (1 fill, 0 data), u32 address, u32 value.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/IDataBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kALVFHeaderSize = 32;
constexpr uint32_t kALVFEntrySize = 9;
constexpr uint8_t kALVFKindData = 0;
constexpr uint8_t kALVFKindFill = 1;
// More entries than this make no map; the programmer then reads everything.
constexpr uint32_t kALVFMaxEntries = 1048576;

struct ALVFHeader {
    uint64_t bufferSize = 0;
    uint32_t blockSize = 0;
    uint32_t count = 0;
};

struct ALVFEntry {
    uint8_t kind = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    bool operator==(const ALVFEntry&) const = default;
};

// Walks the buffer from address 0 to size in steps of blockSize. Regions are
// the buffer's regions in address order; blocks outside them read as the
// erase value without touching the buffer, and the space after the last
// region up to size is read like a region. The result is allocated with
// malloc (the caller frees it) or null: block size 0 or not a multiple of
// 4, no region for a non-empty buffer, too many entries, no memory, or an
// entry address that does not fit the format's 32 bits (logged through log).
void* BuildALVFMap(IDataBuffer& buffer, const std::vector<BufferInfo>& regions, uint64_t size, uint8_t eraseValue,
                   uint32_t blockSize, CLogMsg* log);

// Byte length of a map returned by BuildALVFMap.
size_t ALVFMapLength(const void* map);

// Checks a stored map and reads it. 0 when it is well formed (magic, header
// size, length that matches the count, known kinds, block-aligned ascending
// addresses); a negative value otherwise. entries may be null.
int ParseALVFMap(const uint8_t* data, size_t length, ALVFHeader& header, std::vector<ALVFEntry>* entries);
