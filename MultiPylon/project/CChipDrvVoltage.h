// The project's override of the chip driver's pin voltages (DRVVOLTAGE tag),
// in hundredths of a volt; 0 leaves the driver's own value. Sent to every
// programmer when present.
#pragma once

#include "DrvRecord.h"

// Entries: VCCR VCCE VCCP VIH VOH VCCS VCCH VCCL VPP1 VPP2
class CChipDrvVoltage : public CDrvRecord<10> {
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr int kCount = 10;

    CChipDrvVoltage();
    ~CChipDrvVoltage() override = default;
};
