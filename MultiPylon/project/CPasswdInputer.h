// Asks the operator for a project password; the shell's password dialog
// implements it and hands it to the project object for a load.
#pragma once

#include "common/platform/CString.h"

class CPasswdInputer {
public:
    virtual ~CPasswdInputer() = default;
    // The entered text, empty when the operator cancels.
    virtual CString GetPassword() = 0;
};
