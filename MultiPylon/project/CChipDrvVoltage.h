// The chip driver's voltage properties of a project (DRVVOLTAGE tag); the
// properties themselves join with the driver-properties work.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"

#include <cstdint>

class CChipDrvVoltage : public CLogMsg {
public:
    CChipDrvVoltage() = default;
    ~CChipDrvVoltage() override = default;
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
        out << uint32_t(1);
        return 1;
    }
    void Reset() { m_present = 0; }

    uint32_t m_present = 0;  // 1 once the project holds the record
};
