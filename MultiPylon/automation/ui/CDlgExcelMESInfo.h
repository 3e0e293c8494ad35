// "工程信息表": the MES record's project information, read-only, in blue.
#pragma once

#include "project/CMESBase.h"
#include "ui/CDialog.h"

class QLineEdit;

class CDlgExcelMESInfo : public CDialog {
    Q_OBJECT
public:
    // Control ids of the five fields, in MESProjInfo order.
    static constexpr int kFieldIds[5] = {1124, 1125, 1126, 1127, 1128};

    explicit CDlgExcelMESInfo(QWidget* parent = nullptr);
    // The group of the record's type ("Dravo" or "Excel MES"); any other
    // type leaves the fields empty.
    void SetMESInfo(const CMESBase& record);
    QString FieldText(int id) const;

private:
    QLineEdit* m_fields[5];
};
