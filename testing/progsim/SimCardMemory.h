// The eMMC card in one socket of a simulated site: its areas (USER, BOOT1,
// BOOT2, RPMB, GPP1-GPP4, by their partition index 0-7), each a sparse
// SimChipMemory of the area's size that holds only what was written.
// Erased it holds the card's erased content (0x00 or 0xFF) everywhere. Not
// locked: the site guards it.
#pragma once

#include "SimChipMemory.h"

#include <array>
#include <cstdint>

namespace progsim {

class SimCardMemory {
public:
    static constexpr int kAreas = 8;
    using Sizes = std::array<uint64_t, kAreas>;

    // An erased card of these area sizes.
    void Reset(const Sizes& sizes, uint8_t erased);
    const Sizes& AreaSizes() const { return m_sizes; }
    uint8_t ErasedValue() const { return m_erased; }
    // The area of a partition index; null outside 0-7.
    SimChipMemory* Area(uint32_t partition);
    const SimChipMemory* Area(uint32_t partition) const;
    // Whether [address, address + length) lies inside the partition's area.
    bool Holds(uint32_t partition, uint64_t address, uint64_t length) const;
    void EraseAll();
    // Nothing but the erased content anywhere.
    bool Blank() const;
    uint64_t BytesHeld() const;

private:
    Sizes m_sizes{};
    uint8_t m_erased = SimChipMemory::kErased;
    std::array<SimChipMemory, kAreas> m_areas;
};

} // namespace progsim
