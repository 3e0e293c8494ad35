// The project's eMMC options. This holds what the project object reads
// (the loaded flag and the checksum report captured as text); partitions,
// ExtCSD and the payload join with the eMMC work.
#pragma once

#include "CLogMsg.h"

#include <cstdint>

class CeMMCOption : public CLogMsg {
public:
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

protected:
    bool m_capture = false;
    CString m_captured;
};
