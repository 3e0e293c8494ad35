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
    void Reset() { m_present = 0; }
    // Empties the stream and writes the record (command 28); 1.
    int Serial(CSerial& out) const
    {
        out.Clear();
        out << uint32_t(1);
        return 1;
    }

    uint32_t m_present = 0;  // 1 once the project holds the record
};
