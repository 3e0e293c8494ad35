// The project's security solution as the project loader reaches it: the
// chip name of the loaded project and the start-up of the solution that the
// driver's extension data names. The security subsystem implements it and
// the program installs it in the project at start-up
// (CProjInfo::SetSecuritySolution); without one no solution starts.
#pragma once

#include "common/platform/CString.h"

class ISecuritySolution {
public:
    virtual ~ISecuritySolution() = default;
    // Set by the loader before each start-up.
    virtual void SetChipName(const CString& name) = 0;
    // Selects and starts the named solution: 1 started, 0 not.
    virtual int Init(const CString& name) = 0;
};
