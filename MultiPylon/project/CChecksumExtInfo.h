// The extended checksum information of the loaded project (tag 102): the
// plug-in's JSON text and its name/value pairs. The pairs and their display
// join with the checksum plug-in work; until then the text is kept whole.
#pragma once

#include "CString.h"

#include <cstdint>
#include <utility>
#include <vector>

class CChecksumExtInfo {
public:
    // 1 when the text is a JSON object (kept), else 0.
    int Parse(const CString& json);
    // 1 with the display text appended, 0 when not valid.
    int AppendShowText(CString& text) const;
    // 1 with the JSON form, 0 when not valid.
    int BuildJson(CString& out) const;
    void Reset()
    {
        m_items.clear();
        m_json.Empty();
        m_valid = 0;
    }

    CString m_json;
    uint32_t m_valid = 0;
    std::vector<std::pair<CString, CString>> m_items;
};
