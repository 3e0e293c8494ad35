// The chip driver's timing properties of a project (DRVTIME tag); the
// properties themselves join with the driver-properties work.
#pragma once

#include "CLogMsg.h"

class CChipDrvTime : public CLogMsg {
public:
    CChipDrvTime() = default;
    ~CChipDrvTime() override = default;
    void Reset() {}
};
