// The chip driver's timing properties of a project (DRVTIME tag); the
// properties themselves join with the driver-properties work.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"

#include <cstdint>

class CChipDrvTime : public CLogMsg {
public:
    CChipDrvTime() = default;
    ~CChipDrvTime() override = default;
    // The payload joins with the driver-properties work.
    int SerialIn(CSerial&)
    {
        m_present = 1;
        return 1;
    }
    // Empties the stream and writes the record for the programmer (command
    // 28), version word first; 1. The entries join with the same work.
    int Serial(CSerial& out) const
    {
        out.Clear();
        out << uint32_t(2);
        return 1;
    }
    void Reset() { m_present = 0; }

    uint32_t m_present = 0;  // 1 once the project holds the record
};
