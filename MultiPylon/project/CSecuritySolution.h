// The project's security solution: the chip name the project hands it.
// Selecting and running a solution joins with the security work.
#pragma once

#include "CString.h"

class CSecuritySolution {
public:
    void SetChipName(const CString& name) { m_chipName = name; }
    CString GetChipName() const { return m_chipName; }

private:
    CString m_chipName;
};
