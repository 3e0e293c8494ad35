// The project's extended checksum name/value list; filled by the
// checksum plug-in work.
#pragma once

#include "CString.h"

#include <utility>
#include <vector>

class CChecksumExtInfo {
public:
    void Reset() { m_items.clear(); }
    std::vector<std::pair<CString, CString>> m_items;
};
