// The system information every created project stores in its SYSTEM tag:
// the firmware range of the program package, the project's identifier and
// the digest of the password given at creation (zero: none).
#pragma once

#include "common/CLogMsg.h"

#include <cstdint>

class CSerial;

class CSysCfg : public CLogMsg {
public:
    CSysCfg() = default;
    ~CSysCfg() override;

    // 1; 0 when [Version] Firmware_max or Firmware_min of the package file
    // is empty (fields read before stay set), or when a password is given
    // that is not six characters long.
    int Load(const CString& packageFile, const CString& password);
    // Empties the stream and writes the SYSTEM payload; 1. Stream failures throw.
    int Serial(CSerial& out) const;
    // Reads a SYSTEM payload; 0, or -38 when it is shorter than its fields.
    int SerialIn(CSerial& in);
    void Reset();

    CString FirmwareMin;
    CString FirmwareMax;
    uint64_t ProjectUid = 0;      // high word: creation time in seconds; low word: 0..32767 at random
    uint8_t Digest[32] = {};

    static uint64_t MakeProjectUid();
};
