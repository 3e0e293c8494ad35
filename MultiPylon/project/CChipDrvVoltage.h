// The chip driver's voltage properties of a project (DRVVOLTAGE tag); the
// properties themselves join with the driver-properties work.
#pragma once

#include "CLogMsg.h"

class CSerial;

class CChipDrvVoltage : public CLogMsg {
public:
    CChipDrvVoltage() = default;
    ~CChipDrvVoltage() override = default;
    // The payload joins with the driver-properties work.
    int SerialIn(CSerial&) { return 1; }
    void Reset() {}
};
