#include "CSNRecord.h"

#include <cinttypes>
#include <cstdio>

bool CSNRecord::Read(const uint8_t* record, uint32_t length)
{
    m_groups.clear();
    m_length = 0;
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
    // found before anything is reserved for it.
    if (uint64_t(count) * 12 > length - at) return false;
    m_groups.reserve(count);
    for (uint32_t g = 0; g < count; ++g) {
        Group group;
        uint32_t low = 0, high = 0;
        if (!u32(low) || !u32(high) || !u32(group.size) || group.size > length - at) {
            m_groups.clear();
            return false;
        }
        group.address = uint64_t(high) << 32 | low;
        group.data = record + at;
        at += group.size;
        m_groups.push_back(group);
    }
    m_length = at;
    return true;
}

std::string CSNRecord::SERText() const
{
    std::string text;
    char buf[48];
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        if (g) text += ",";
        std::snprintf(buf, sizeof buf, "<%" PRIX64 "><%X><", group.address, group.size);
        text += buf;
        text.reserve(text.size() + size_t(group.size) * 3 + 2);
        for (uint32_t b = 0; b < group.size; ++b) {
            std::snprintf(buf, sizeof buf, b ? " %02X" : "%02X", group.data[b]);
            text += buf;
        }
        text += ">";
    }
    return text;
}
