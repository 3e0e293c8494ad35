// The MES record of the loaded project: the fields the project side reads.
// The MES modes fill it.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CMESBase {
public:
    void Reset() { *this = CMESBase(); }

    CString m_manufacture;
    uint32_t m_doneCount = 0;
    uint32_t m_plannedCount = 0;
    CString m_projectPath;
    CString m_dravoChecksum;       // the Dravo part's checksum text ("%I64XH")
    CString m_excelChecksum;       // the Excel MES part's checksum text
};
