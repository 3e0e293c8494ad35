// The settings blob of the test generator SnPlugTest: what its records look
// like and how it misbehaves. Little-endian, fixed layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace sngen {

struct TestBlob {
    static constexpr uint32_t kMagic = 0x54504E53;   // "SNPT"
    uint32_t magic = kMagic;
    uint32_t offset = 0;         // index i gives the number i + offset (an old step record's start - 1)
    // No padding anywhere: equal settings are equal bytes.
    uint64_t address = 0x100;    // target address of the record's one group
    uint32_t size = 8;           // bytes of the group: the index in decimal, zero-padded
    uint32_t needSize = 0;       // answers -2 with this size while the buffer is smaller
    uint32_t alwaysRegrow = 0;   // 1: answers -2 with needSize whatever the buffer
    uint32_t reuse = 1;          // SNCheckNeedTobeReuse's answer
    uint32_t needUID = 0;        // Flags bit 0 (scan mode asks for each chip's UID)
    uint32_t groups = 1;         // groups per record (0 gives an empty record)
    uint32_t failCount = 0;      // indexes whose query fails
    uint32_t fail[16] = {};
    uint32_t reserved2 = 0;

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out(sizeof *this);
        std::memcpy(out.data(), this, sizeof *this);
        return out;
    }
};
static_assert(sizeof(TestBlob) == 112, "TestBlob layout");

// The group bytes of an index as SnPlugTest writes them.
inline std::vector<uint8_t> TestRecordData(uint32_t index, uint32_t size)
{
    std::vector<uint8_t> out(size, '0');
    for (uint32_t i = size; i > 0 && index; --i, index /= 10) out[i - 1] = uint8_t('0' + index % 10);
    return out;
}

} // namespace sngen
