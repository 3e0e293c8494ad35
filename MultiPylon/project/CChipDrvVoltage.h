// The chip driver's voltage properties of a project (DRVVOLTAGE tag); the
// properties themselves join with the driver-properties work.
#pragma once

#include "CLogMsg.h"

class CChipDrvVoltage : public CLogMsg {
public:
    CChipDrvVoltage() = default;
    ~CChipDrvVoltage() override = default;
    void Reset() {}
};
