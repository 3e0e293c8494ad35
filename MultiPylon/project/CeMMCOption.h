// The project's eMMC options. This holds what the project object reads
// (the loaded flag and the checksum report captured as text); partitions,
// ExtCSD and the payload join with the eMMC work.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"
#include "CString.h"

#include <cstdint>
#include <strings.h>

// One partition's verification record as the programmer takes it (7 bytes).
struct eMMCVerifyRecord {
    static constexpr uint32_t kSize = 7;
    uint8_t partIndex = 0;
    uint8_t VerifyEn = 0;
    uint8_t kind = 0;
    uint32_t checksum = 0;

    void Serial(CSerial& out) const { out << partIndex << VerifyEn << kind << checksum; }
};

struct eMMCDriverParam {
    static constexpr uint32_t kSize = 256;
    uint8_t bytes[kSize] = {};
};

class CeMMCOption : public CLogMsg {
public:
    static constexpr int kPartitions = 8;

    // The options of the current operation as the programmer takes them; 0.
    // The option records themselves join with the eMMC work.
    int SerialToDevice(CSerial& out)
    {
        out << m_operation << m_flags;
        return 0;
    }
    // Appends the ExtCSD configuration text with its terminating zero, when
    // there is one; 0.
    int GetExtCSDData(CSerial& out)
    {
        if (m_extCSDCopy.GetLength()) out.SerialInBuff(m_extCSDCopy.GetLength(), m_extCSDCopy.GetData());
        return 0;
    }
    // The per-card CID log and command/response report of a download; 0.
    int OpenCIDLog(const CString& projectName)
    {
        m_logProject = projectName;
        return 0;
    }
    int LogCID(const uint8_t*, uint32_t) { return 0; }
    int LogCmdResp(const uint8_t*, uint32_t) { return 0; }

    CeMMCOption() = default;
    ~CeMMCOption() override = default;

    // While capture is on, the checksum report goes to the capture text.
    void SetCapture(bool on) { m_capture = on; }
    void ClearCapture() { m_captured.Empty(); }
    CString GetCaptured() const { return m_captured; }
    void PrintChecksumReport() {}
    void Reset()
    {
        m_loaded = 0;
        m_capture = false;
        m_captured.Empty();
    }

    uint32_t m_loaded = 0;
    uint32_t m_operation = 0;
    uint32_t m_flags = 0;
    eMMCDriverParam m_driverParam;
    eMMCVerifyRecord m_verify[kPartitions];
    uint32_t m_verifyPresent = 0;      // the verification switch
    CSerial m_extCSDCopy;              // the project's own ExtCSD configuration text
    CString m_logProject;

protected:
    bool m_capture = false;
    CString m_captured;
};

// "User" 0, "Boot1" 1, "Boot2" 2, "RPMB" 3, "GPP1"-"GPP4" 4-7, "Enhanced" 9,
// compared without regard to case: 0, or -1 with the index untouched.
inline int eMMCPartitionNameToIndex(const CString& name, uint8_t& index)
{
    static const struct {
        const char* name;
        uint8_t index;
    } kNames[] = {{"User", 0}, {"Boot1", 1}, {"Boot2", 2}, {"RPMB", 3}, {"GPP1", 4},
                  {"GPP2", 5}, {"GPP3", 6}, {"GPP4", 7},  {"Enhanced", 9}};
    for (const auto& n : kNames) {
        if (strcasecmp(name.GetString(), n.name) == 0) {
            index = n.index;
            return 0;
        }
    }
    return -1;
}
