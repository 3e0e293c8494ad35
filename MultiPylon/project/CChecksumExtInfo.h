// The project's extended checksum name/value list; filled by the
// checksum plug-in work.
#pragma once

#include "CString.h"

#include <utility>
#include <vector>

class CChecksumExtInfo {
public:
    void Reset()
    {
        m_items.clear();
        m_valid = 0;
    }
    // 1 with "   (" + "[name:value]" per pair + ")" appended, 0 when not valid.
    int AppendShowText(CString& text) const
    {
        if (!m_valid) return 0;
        text += "   (";
        for (const auto& [name, value] : m_items) text += "[" + name + ":" + value + "]";
        text += ")";
        return 1;
    }
    std::vector<std::pair<CString, CString>> m_items;
    uint32_t m_valid = 0;
};
