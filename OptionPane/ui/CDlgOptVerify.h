// The Verify page of the Device Option dialog.
#pragma once

#include "COptDlgBase.h"

class CDlgOptVerify : public COptDlgBase {
    Q_OBJECT
public:
    explicit CDlgOptVerify(QWidget* parent) : COptDlgBase(COptFlowRules::Page::Verify, parent) {}
};
