// The serial-number settings a project carries (SNCFG tag): the mode word
// (0 none, 3 SNC mode) and the mode's fields, which the serial-number work
// reads and writes.
#pragma once

#include "CLogMsg.h"

#include <cstdint>

class CChipSN : public CLogMsg {
public:
    CChipSN() = default;
    ~CChipSN() override = default;

    void Reset() { m_mode = 0; }

    uint32_t m_mode = 0;
};
