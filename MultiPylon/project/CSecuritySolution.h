// The project's security solution: the chip name the project hands it.
// No solution is selected or run in this build: the project keeps the name.
#pragma once

#include "common/platform/CString.h"

class CSecuritySolution {
public:
    void SetChipName(const CString& name) { m_chipName = name; }
    CString GetChipName() const { return m_chipName; }
    // Selects and starts the named solution; 0 is a failure. No solution is
    // built yet, so every start fails (and the load only logs it).
    int Init(const CString& name)
    {
        m_name = name;
        return 0;
    }

private:
    CString m_chipName;
    CString m_name;
};
