#include "CSNRecord.h"

#include "common/CQJException.h"
#include "common/CSerial.h"

#include <cinttypes>
#include <cstdio>

bool CSNRecord::Read(const uint8_t* record, uint32_t length)
{
    m_groups.clear();
    m_length = 0;
    if (!record || length < 4) return false;
    try {
        CSerial in(record, length);
        uint32_t count = 0;
        in >> count;
        // Each group takes at least 12 bytes: a count beyond that is damage,
        // found before anything is reserved for it.
        if (uint64_t(count) * 12 > in.GetLength()) return false;
        m_groups.reserve(count);
        for (uint32_t g = 0; g < count; ++g) {
            Group group;
            in >> group.address >> group.size;
            if (group.size > in.GetLength()) throw CQJException();
            group.data = record + in.GetReadOffset();
            in.DeleteBuffer(group.size);
            m_groups.push_back(group);
        }
        m_length = in.GetReadOffset();
    } catch (const CQJException&) {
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
