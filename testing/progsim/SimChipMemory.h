// The memory of the chip in one socket of a simulated site (or of one area
// of an eMMC card): erased (0xFF unless told otherwise) unless written. It
// holds only the blocks that were written with something other than the
// erased value, so a site of eight sockets with a 16 MiB chip that carries
// 64 KiB of data holds eight times 64 KiB, and a 16 GB card as much as was
// written to it. Not locked: the site guards it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace progsim {

class SimChipMemory {
public:
    static constexpr uint32_t kBlock = 0x10000;
    static constexpr uint8_t kErased = 0xFF;

    explicit SimChipMemory(uint64_t size = 0, uint8_t erased = kErased) : m_size(size), m_erased(erased) {}
    SimChipMemory(const SimChipMemory& other);
    SimChipMemory& operator=(const SimChipMemory& other);
    SimChipMemory(SimChipMemory&&) = default;
    SimChipMemory& operator=(SimChipMemory&&) = default;

    uint64_t Size() const { return m_size; }
    uint8_t ErasedValue() const { return m_erased; }
    // An erased chip of this size.
    void Reset(uint64_t size);
    void Reset(uint64_t size, uint8_t erased);
    // Ranges reaching past the end are cut at it.
    void Erase(uint64_t address, uint64_t length);
    void EraseAll() { Reset(m_size); }
    // Programs like flash: bits only clear. True when the data want a bit
    // set that is clear already (the chip then holds what programming left).
    bool Program(uint64_t address, const uint8_t* data, uint32_t length);
    // Overwrites the bytes as they are.
    void Write(uint64_t address, const uint8_t* data, uint32_t length);
    void Read(uint64_t address, uint8_t* out, uint32_t length) const;
    bool Equals(uint64_t address, const uint8_t* data, uint32_t length) const;
    bool Blank(uint64_t address, uint64_t length) const;
    // CRC-16/XMODEM of the range, continued from crc; false when the range
    // leaves the chip.
    bool Crc16(uint64_t address, uint64_t length, uint16_t& crc) const;
    // The whole chip, for tests of small chips: a chip larger than
    // kWholeLimit throws std::length_error instead of asking for its size
    // in memory (Read takes any part of any chip).
    std::vector<uint8_t> Bytes() const;
    static constexpr uint64_t kWholeLimit = 256ull << 20;
    // Bytes of memory the chip holds for its written blocks.
    uint64_t BytesHeld() const { return uint64_t(m_blocks.size()) * kBlock; }

private:
    using Block = std::unique_ptr<uint8_t[]>;
    // Calls fn(block or null, offset in the block, offset in the range,
    // length) for each block part of the range inside the chip.
    template <typename Fn>
    void Walk(uint64_t address, uint64_t length, Fn fn) const;
    uint8_t* Take(uint64_t index);
    bool AllErased(const uint8_t* p, size_t n) const;

    uint64_t m_size = 0;
    uint8_t m_erased = kErased;
    std::map<uint64_t, Block> m_blocks;
};

} // namespace progsim
