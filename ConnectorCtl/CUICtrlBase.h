// The part of the control the server link fires its event through.
#pragma once

#include "common/abi/QjVariant.h"

class CUICtrlBase {
public:
    virtual void FireClientDoCmd(const char* strCmd, connector::QjVariant* pvarCmdData, long* pRespCode,
                                 connector::QjVariant* pvarRespData) = 0;

protected:
    ~CUICtrlBase() = default;
};
