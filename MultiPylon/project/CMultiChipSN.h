// The project's serial-number generator host. This holds the chip name the
// project hands it; generator plug-ins, indexes and the reuse queue join
// with the serial-number work.
#pragma once

#include "CString.h"

class CMultiChipSN {
public:
    static constexpr int kMaxChipName = 95;

    // Keeps at most 95 characters.
    void SetChipName(const CString& name) { m_chipName = name.Left(kMaxChipName); }
    CString GetChipName() const { return m_chipName; }
    CString GetGeneratorName() const { return m_generator; }
    void UnloadSNGenerator() { m_generator = "Disable"; }

private:
    CString m_chipName;
    CString m_generator = "Disable";
};
