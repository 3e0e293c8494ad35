// The Program page of the Device Option dialog.
#pragma once

#include "COptDlgBase.h"

class CDlgOptProgram : public COptDlgBase {
    Q_OBJECT
public:
    explicit CDlgOptProgram(QWidget* parent) : COptDlgBase(COptFlowRules::Page::Program, parent) {}
};
