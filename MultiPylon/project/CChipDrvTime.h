// The project's override of the chip driver's operation times (DRVTIME
// tag), each an integer in its own unit; 0 leaves the driver's own value.
// Sent to every programmer when present.
#pragma once

#include "CLogMsg.h"
#include "DrvEntry.h"

#include <cstdint>
#include <map>

class CSerial;

class CChipDrvTime : public CLogMsg {
public:
    static constexpr uint32_t kVersion = 2;
    static constexpr int kCount = 11;
    static constexpr int kFirstId = 10;   // map values run from 10; entry = value - 10

    CChipDrvTime();
    ~CChipDrvTime() override = default;

    int Serial(CSerial& out) const;
    int SerialIn(CSerial& in);
    // 0; -3 for an unknown name or a value that is not a non-negative integer.
    int SetProperty(const CString& name, const CString& value);
    void InitPropertyMap();
    void Reset();

    // ACCESSTIME ns, PROGRAMTIME us, ERASETIME ms, PROTECTTIME us,
    // UNPROTECTTIME us, LOCKSECURETIME us, PROGRAMTIMEOUT us, ERASETIMEOUT s,
    // PROTECTTIMEOUT ms, UNPROTECTTIMEOUT ms, UNLOCKTIMEOUT ms
    DrvEntry m_entries[kCount];
    uint32_t m_present = 0;

private:
    std::map<CString, int> m_names;
};
