/*
 * Collects the groups that Walk hands on into a list, all of them or none, and prints that list as
 * SER text. SERText reads the data bytes through pointers into the buffer given to Read.
 */
#include "CSNRecord.h"

#include <cinttypes>
#include <cstdio>

bool CSNRecord::Read(const uint8_t* record, uint32_t length)
{
    m_groups.clear();
    m_length = 0;
    if (record && length >= 4) {
        // The count is checked against the bytes before anything is
        // reserved for it.
        const uint32_t count = uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                               uint32_t(record[3]) << 24;
        // With a length of 28, 24 bytes follow the count, so a count of 2 reserves and a count of
        // 3 is left for Walk to refuse.
        if (uint64_t(count) * 12 <= length - 4) m_groups.reserve(count);
    }
    if (!Walk(record, length, [this](const Group& g) { m_groups.push_back(g); }, &m_length)) {
        m_groups.clear();
        m_length = 0;
        return false;
    }
    return true;
}

std::string CSNRecord::SERText() const
{
    std::string text;
    char buf[48];
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        if (g) text += ",";
        // Address 0x8000 with the bytes 0A FF gives "<8000><2><0A FF>".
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
