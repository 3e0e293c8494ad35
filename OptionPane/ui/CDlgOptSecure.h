// The Secure page of the Device Option dialog.
#pragma once

#include "COptDlgBase.h"

class CDlgOptSecure : public COptDlgBase {
    Q_OBJECT
public:
    explicit CDlgOptSecure(QWidget* parent) : COptDlgBase(COptFlowRules::Page::Secure, parent) {}
};
