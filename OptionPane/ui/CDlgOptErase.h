// The Erase page of the Device Option dialog.
#pragma once

#include "COptDlgBase.h"

class CDlgOptErase : public COptDlgBase {
    Q_OBJECT
public:
    explicit CDlgOptErase(QWidget* parent) : COptDlgBase(COptFlowRules::Page::Erase, parent) {}
};
