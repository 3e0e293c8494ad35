/*
 * A hash set of 64-bit digests with linear probing. Find serves all lookups; Insert and Erase
 * change the slots, and Grow rebuilds the table. Digests 0 and 1 mark slots, so they live in
 * m_special and count only in m_size.
 */
#include "CSNDigestSet.h"

namespace {
// The slot a key starts probing at: the digests are spread already, the
// mix only keeps a table of few slots from using their low bits alone.
size_t Home(uint64_t key, size_t mask) { return size_t((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull >> 17) & mask; }
} // namespace

size_t CSNDigestSet::Find(uint64_t key) const
{
    // The slot count means "not found", also for a table that has no slots yet.
    if (m_slots.empty()) return m_slots.size();
    const size_t mask = m_slots.size() - 1;
    // Passes over removed slots and stops at an empty one. Insert keeps a quarter of the slots
    // empty, so the loop ends.
    for (size_t at = Home(key, mask);; at = (at + 1) & mask) {
        if (m_slots[at] == key) return at;
        if (m_slots[at] == kEmpty) return m_slots.size();
    }
}

bool CSNDigestSet::Contains(uint64_t digest) const
{
    if (digest <= kRemoved) return m_special[digest];
    return Find(digest) != m_slots.size();
}

bool CSNDigestSet::Insert(uint64_t digest)
{
    if (digest <= kRemoved) {
        if (m_special[digest]) return false;
        m_special[digest] = true;
        ++m_size;
        return true;
    }
    const uint64_t key = digest;
    if (Find(key) != m_slots.size()) return false;
    // With 64 slots the 48th used slot still fits (192 > 192 is false); the next one calls Grow.
    // An empty table grows at once.
    if ((m_used + 1) * 4 > m_slots.size() * 3) Grow();
    const size_t mask = m_slots.size() - 1;
    size_t at = Home(key, mask);
    while (m_slots[at] != kEmpty && m_slots[at] != kRemoved) at = (at + 1) & mask;
    // A reused removed slot is already counted in m_used.
    if (m_slots[at] == kEmpty) ++m_used;
    m_slots[at] = key;
    ++m_size;
    return true;
}

bool CSNDigestSet::Erase(uint64_t digest)
{
    if (digest <= kRemoved) {
        if (!m_special[digest]) return false;
        m_special[digest] = false;
        --m_size;
        return true;
    }
    const size_t at = Find(digest);
    if (at == m_slots.size()) return false;
    // Not kEmpty, which would cut off keys stored further along the same probe path.
    m_slots[at] = kRemoved;
    --m_size;
    return true;
}

void CSNDigestSet::Clear()
{
    m_special[0] = m_special[1] = false;
    m_slots.clear();
    m_size = 0;
    m_used = 0;
}

// With 48 kept keys, 98 exceeds 64 and the table doubles to 128; with 20 kept, 42 fits and 64
// slots are merely rebuilt.
void CSNDigestSet::Grow()
{
    // Removed slots go with the move; the table doubles only when the kept
    // keys need it.
    size_t slots = m_slots.empty() ? 64 : m_slots.size();
    while ((m_size + 1) * 2 > slots) slots *= 2;
    std::vector<uint64_t> old;
    old.swap(m_slots);
    m_slots.assign(slots, kEmpty);
    m_size = size_t(m_special[0]) + size_t(m_special[1]);
    m_used = 0;
    const size_t mask = slots - 1;
    for (uint64_t key : old) {
        if (key == kEmpty || key == kRemoved) continue;
        size_t at = Home(key, mask);
        while (m_slots[at] != kEmpty) at = (at + 1) & mask;
        m_slots[at] = key;
        ++m_size;
        ++m_used;
    }
}
