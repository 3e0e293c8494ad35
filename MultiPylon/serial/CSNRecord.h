// A serial-number record as a generator answers it: u32 group count, then
// per group u64 target address, u32 size and the size bytes (little-endian).
// The record walker of the SER export, the data file's info, the job's
// record dump and the ledger's digest of a number: walked with every field
// checked against the bytes left, so a record shorter than its groups
// announce is refused whole. Bytes after the last group are not part of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSNRecord {
public:
    struct Group {
        uint64_t address = 0;
        uint32_t size = 0;
        const uint8_t* data = nullptr;   // into the walked bytes
    };

    // true when every announced group is inside the bytes; false leaves no
    // groups. The bytes must outlive the groups.
    bool Read(const uint8_t* record, uint32_t length);
    // The walk of Read without keeping the groups: take(group) for each in
    // order; false for a damaged record, which may have handed some on
    // already. end receives the bytes of the count and the groups.
    template <class Take> static bool Walk(const uint8_t* record, uint32_t length, Take&& take, uint32_t* end = nullptr);
    const std::vector<Group>& Groups() const { return m_groups; }
    // Bytes of the count and the groups.
    uint32_t Length() const { return m_length; }
    // The groups as a SER line holds them: "<address><size><data>" joined by
    // ",", numbers in upper-case hexadecimal without leading zeros, the data
    // two digits a byte with one space between bytes.
    std::string SERText() const;

private:
    std::vector<Group> m_groups;
    uint32_t m_length = 0;
};

template <class Take> bool CSNRecord::Walk(const uint8_t* record, uint32_t length, Take&& take, uint32_t* end)
{
    if (!record || length < 4) return false;
    // Walked in place, each field checked against what is left: the road
    // of every number walks its record, so it makes no copy of it.
    uint32_t at = 0;
    auto u32 = [&](uint32_t& v) {
        if (length - at < 4) return false;
        v = uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
            uint32_t(record[at + 3]) << 24;
        at += 4;
        return true;
    };
    uint32_t count = 0;
    u32(count);
    // Each group takes at least 12 bytes: a count beyond that is damage,
    // found before anything is done for it.
    if (uint64_t(count) * 12 > length - at) return false;
    for (uint32_t g = 0; g < count; ++g) {
        Group group;
        uint32_t low = 0, high = 0;
        if (!u32(low) || !u32(high) || !u32(group.size) || group.size > length - at) return false;
        group.address = uint64_t(high) << 32 | low;
        group.data = record + at;
        at += group.size;
        take(group);
    }
    if (end) *end = at;
    return true;
}
