/*
 * Keeps a card as eight separate memories and passes whole-card work on to each. Reset sets sizes
 * and erased value together, and a partition index outside the array yields a null area.
 */
#include "SimCardMemory.h"

namespace progsim {

void SimCardMemory::Reset(const Sizes& sizes, uint8_t erased)
{
    m_sizes = sizes;
    m_erased = erased;
    for (int p = 0; p < kAreas; ++p) m_areas[size_t(p)].Reset(sizes[size_t(p)], erased);
}

SimChipMemory* SimCardMemory::Area(uint32_t partition)
{
    return partition < uint32_t(kAreas) ? &m_areas[partition] : nullptr;
}

const SimChipMemory* SimCardMemory::Area(uint32_t partition) const
{
    return partition < uint32_t(kAreas) ? &m_areas[partition] : nullptr;
}

bool SimCardMemory::Holds(uint32_t partition, uint64_t address, uint64_t length) const
{
    const SimChipMemory* area = Area(partition);
    // Comparing with what is left avoids overflow: in 1024 bytes, address 1000 takes length 24 but
    // not 25.
    return area && address <= area->Size() && length <= area->Size() - address;
}

void SimCardMemory::EraseAll()
{
    for (SimChipMemory& area : m_areas) area.EraseAll();
}

bool SimCardMemory::Blank() const
{
    for (const SimChipMemory& area : m_areas)
        if (!area.Blank(0, area.Size())) return false;
    return true;
}

uint64_t SimCardMemory::BytesHeld() const
{
    uint64_t held = 0;
    for (const SimChipMemory& area : m_areas) held += area.BytesHeld();
    return held;
}

} // namespace progsim
