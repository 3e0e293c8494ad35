// "Dravo Setting": the workbooks, project path and retry settings of the
// Dravo type ([Dravo] of MultiCfg.ini).
#pragma once

#include "CDlgMesTypeSetting.h"

class CDlgDravoSetting : public CDlgMesTypeSetting {
    Q_OBJECT
public:
    explicit CDlgDravoSetting(QWidget* parent = nullptr);
};
