// The driver feature data of a project: its driver extension JSON text
// (UID support and settings, security solution), and during creation the
// chip-database folder and chip record from which that text is built. The
// driver's feature file "<folder>/bin/<algorithm file>.extdata" lists the
// algorithm ids whose driver can read a chip's UID.
#pragma once

#include "ChipRecord.h"
#include "common/platform/CString.h"

#include <cstdint>

class CLogMsg;

struct UidSetting {
    uint32_t UIDEn = 0;
    uint32_t UIDMODE = 1;
    uint32_t ENDTYPE = 1;
    uint32_t SwapUnits = 0;
};

class CDrvExtData {
public:
    CDrvExtData() = default;
    ~CDrvExtData() = default;

    // Project creation: the chip-database folder and the chip.
    void SetChip(const CString& folder, const ChipRecord& chip);
    // Whether the driver feature file lists the chip's algorithm id.
    bool IsDriverUIDSupported() const;
    // The extension text of a new project: {"UIDSupport": 0 or 1}, styled.
    CString BuildExtJson() const;
    // 1 when the extension text parses and its UIDSupport is 1, else 0.
    int IsUIDSupported() const;
    // 1 with the setting filled from the extension text; 0 (setting left)
    // when UID is not supported or a member is missing or not a number in
    // the 32-bit range.
    int GetUIDSetting(UidSetting& setting) const;
    // 1 with the SecuritySolution text, else 0.
    int GetSecuritySolution(CString& name) const;
    // The driver feature file of the chip; empty without a folder or when
    // the algorithm file is not a bare file name.
    CString GetFeatureFilePath() const;
    void Reset();
    // Where a text the parser refuses outright is reported; none logs nothing.
    void SetLogger(CLogMsg* log) { m_log = log; }

    CString m_extJson;   // the project's extension JSON text
    CString m_folder;    // chip-database folder of the creation run
    ChipRecord m_chip;

private:
    CLogMsg* m_log = nullptr;
};
