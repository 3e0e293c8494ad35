// "Device Information": the loaded project's chip, shown read-only.
#pragma once

#include "project/CProjInfo.h"
#include "ui/CDialog.h"

class QCheckBox;
class QLineEdit;

class CDlgChipInfo : public CDialog {
    Q_OBJECT
public:
    // With no project loaded every field stays empty and both boxes clear.
    explicit CDlgChipInfo(const CProjInfo& project, QWidget* parent = nullptr);
    // The value of a text field by its control id (1105-1115).
    QString FieldText(int id) const;
    bool WordAddress() const;
    bool BigEndian() const;

private:
    QLineEdit* m_fields[11] = {};
    QCheckBox* m_word;
    QCheckBox* m_bigEndian;
};
