// The Read page of the Device Option dialog.
#pragma once

#include "COptDlgBase.h"

class CDlgOptRead : public COptDlgBase {
    Q_OBJECT
public:
    explicit CDlgOptRead(QWidget* parent) : COptDlgBase(COptFlowRules::Page::Read, parent) {}
};
