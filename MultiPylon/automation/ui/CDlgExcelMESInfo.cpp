/*
 * Shows five project texts of an MES record in read-only line edits. One index from 0 to 4 ties
 * together the label, the control id in kFieldIds, the edit in m_fields and the text chosen in
 * SetMESInfo, so these lists must keep the same order.
 */
#include "CDlgExcelMESInfo.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDlgExcelMESInfo::CDlgExcelMESInfo(QWidget* parent) : CDialog(parent)
{
    setObjectName("188");
    setWindowTitle(QString::fromUtf8("工程信息表"));
    // Labels and read-only fields are drawn in blue.
    setStyleSheet("QLabel, QLineEdit { color: rgb(0, 0, 255); }");
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    const char* labels[5] = {"整机编码:", "条形码特征:", "软件编码:", "工程文件名称:", "校验码:"};
    for (int i = 0; i < 5; ++i) {
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setObjectName(QString::number(kFieldIds[i]));
        m_fields[i]->setReadOnly(true);
        form->addRow(new QLabel(QString::fromUtf8(labels[i]), this), m_fields[i]);
    }
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

void CDlgExcelMESInfo::SetMESInfo(const CMESBase& record)
{
    const MESProjInfo* g = record.Group(record.m_type);
    const CString empty;
    // Each slot starts at the one empty string, so a null group clears the texts left by an
    // earlier record instead of keeping them on screen.
    const CString* texts[5] = {&empty, &empty, &empty, &empty, &empty};
    if (g) {
        texts[0] = &g->MachineCode;
        texts[1] = &g->BarcodeFeature;
        texts[2] = &g->SoftwareCode;
        texts[3] = &g->ProjectFileName;
        texts[4] = &g->Checksum;
    }
    for (int i = 0; i < 5; ++i) m_fields[i]->setText(QString::fromStdString(texts[i]->GetString()));
}

QString CDlgExcelMESInfo::FieldText(int id) const
{
    for (int i = 0; i < 5; ++i)
        if (kFieldIds[i] == id) return m_fields[i]->text();
    // An id outside kFieldIds gives an empty string, the same as a field without text.
    return QString();
}
