// "Excel MES Setting": the workbooks, project root and retry settings of the
// Excel MES type (mes/ExcelMes.ini), and the button that throws away an
// unfinished work order (the break point file).
#pragma once

#include "CDlgMesTypeSetting.h"

class CDlgExcelMesSetting : public CDlgMesTypeSetting {
    Q_OBJECT
public:
    static constexpr const char* kAskClear = "确定要清除未完成的任务令么?";
    static constexpr const char* kCleared = "清除成功!";

    explicit CDlgExcelMesSetting(QWidget* parent = nullptr);
    // After Yes: the program folder's stamp/MESBK.abk is deleted, and the
    // operator told so (also when there was none).
    void OnClearBreakpoint();
};
