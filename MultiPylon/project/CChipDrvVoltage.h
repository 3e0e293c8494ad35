// The project's override of the chip driver's pin voltages (DRVVOLTAGE tag),
// in hundredths of a volt; 0 leaves the driver's own value. Sent to every
// programmer when present.
#pragma once

#include "CLogMsg.h"
#include "DrvEntry.h"

#include <cstdint>
#include <map>

class CSerial;

class CChipDrvVoltage : public CLogMsg {
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr int kCount = 10;

    CChipDrvVoltage();
    ~CChipDrvVoltage() override = default;

    // Empties the stream and writes the payload; 1.
    int Serial(CSerial& out) const;
    // 1 with the entries read and present set; 0 (nothing changed) for
    // another version. Short payloads throw the stream's exception.
    int SerialIn(CSerial& in);
    // 0; -3 for an unknown name or a value that is not a non-negative
    // number of volts.
    int SetProperty(const CString& name, const CString& value);
    void InitPropertyMap();
    // Back to a new object's state (the project is closed).
    void Reset();

    DrvEntry m_entries[kCount];   // VCCR VCCE VCCP VIH VOH VCCS VCCH VCCL VPP1 VPP2
    uint32_t m_present = 0;       // 1 once a payload has been read

private:
    std::map<CString, int> m_names;
};
