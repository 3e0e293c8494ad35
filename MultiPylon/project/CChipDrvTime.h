// The project's override of the chip driver's operation times (DRVTIME
// tag), each an integer in its own unit; 0 leaves the driver's own value.
// Sent to every programmer when present.
#pragma once

#include "DrvRecord.h"

// Entries: ACCESSTIME ns, PROGRAMTIME us, ERASETIME ms, PROTECTTIME us,
// UNPROTECTTIME us, LOCKSECURETIME us, PROGRAMTIMEOUT us, ERASETIMEOUT s,
// PROTECTTIMEOUT ms, UNPROTECTTIMEOUT ms, UNLOCKTIMEOUT ms
class CChipDrvTime : public CDrvRecord<11> {
public:
    static constexpr uint32_t kVersion = 2;
    static constexpr int kCount = 11;
    static constexpr int kFirstId = 10;   // map values run from 10; entry = value - 10

    CChipDrvTime();
    ~CChipDrvTime() override = default;
};
