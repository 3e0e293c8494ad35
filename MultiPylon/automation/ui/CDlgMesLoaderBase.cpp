/*
 * Takes a barcode and a machine code from two line edits and hands both to the project lookup on
 * OK. Once a lookup has run, the dialog closes as accepted whether or not a project was found, so
 * callers must read Result and not just the dialog's return code.
 */
#include "CDlgMesLoaderBase.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

CDlgMesLoaderBase::CDlgMesLoaderBase(CMESProjLookup::Family family, const CMultiCfg& cfg, CMESBase& record,
                                     int machineId, const char* machineLabel, int barcodeId, const char* barcodeLabel,
                                     QWidget* parent)
    : CDialog(parent), m_lookup(family, cfg, record, *this)
{
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    m_machineCode = new QLineEdit(this);
    m_machineCode->setObjectName(QString::number(machineId));
    m_barcode = new QLineEdit(this);
    m_barcode->setObjectName(QString::number(barcodeId));
    form->addRow(QString::fromUtf8(machineLabel), m_machineCode);
    form->addRow(QString::fromUtf8(barcodeLabel), m_barcode);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    m_barcode->setFocus();
}

void CDlgMesLoaderBase::OnOK()
{
    const CString barcode(m_barcode->text().toStdString());
    const CString machineCode(m_machineCode->text().toStdString());
    if (barcode.IsEmpty() && machineCode.IsEmpty()) {
        MsgBox(0, "%s", kBothEmpty);
        return;
    }
    // The lookup returns 0 for success, which becomes a Result of 1; any other code gives 0.
    m_result = m_lookup.ResolveMESProject(barcode, machineCode) == 0 ? 1 : 0;
    // The qualified call bypasses the override, which would run OnOK again without end.
    QDialog::accept();
}
