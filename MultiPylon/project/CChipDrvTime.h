// The chip driver's timing properties of a project (DRVTIME tag); the
// properties themselves join with the driver-properties work.
#pragma once

#include "CLogMsg.h"

class CSerial;

class CChipDrvTime : public CLogMsg {
public:
    CChipDrvTime() = default;
    ~CChipDrvTime() override = default;
    // The payload joins with the driver-properties work.
    int SerialIn(CSerial&) { return 1; }
    void Reset() {}
};
