// The serial-number settings a project carries (SNCFG tag): the mode word
// (0 none, 3 SNC mode) and the mode's fields, which the serial-number work
// reads and writes.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"

#include <cstdint>

class CChipSN : public CLogMsg {
public:
    CChipSN() = default;
    ~CChipSN() override = default;

    void Reset() { m_mode = 0; }

    // The setting as the programmer takes it (command 24), its mode first;
    // 1 on success. The mode's own fields join with the serial-number work.
    int Serial(CSerial& out) const
    {
        out << m_mode;
        return 1;
    }

    uint32_t m_mode = 0;
};
