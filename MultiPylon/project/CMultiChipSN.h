// The project's serial-number generator host. This holds the chip name the
// project hands it; generator plug-ins, indexes and the reuse queue join
// with the serial-number work.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CMultiChipSN {
public:
    static constexpr int kMaxChipName = 95;

    // Keeps at most 95 characters.
    void SetChipName(const CString& name) { m_chipName = name.Left(kMaxChipName); }
    CString GetChipName() const { return m_chipName; }
    CString GetGeneratorName() const { return m_generator; }
    // What the shut-down asks about: whether an SNC file drives the job (it
    // keeps its own progress), and the index to program next against the
    // end index (start + total).
    int IsSNCFileMode() const { return m_sncFileMode; }
    uint64_t GetProgramIndex() const { return m_programIndex; }
    uint64_t GetEndIndex() const { return m_endIndex; }
    void UnloadSNGenerator() { m_generator = "Disable"; }

    // No SNC file or generator plug-in can be made or loaded in this build:
    // every call fails (0 and -1 are failures) and the load logs it.
    int CreateSNCFile(const CString&, const CString&, const class CChipSN&) { return 0; }
    int LoadSNCFile(const CString&) { return 0; }
    int LoadSNCModeFile(const CString&) { return -1; }
    int LoadSNGenerator(const CString&) { return 0; }
    void SaveSNGerCtrlsValue() {}

private:
    CString m_chipName;
    CString m_generator = "Disable";
    int m_sncFileMode = 0;
    uint64_t m_programIndex = 0;
    uint64_t m_endIndex = 0;
};
