/*
 * Asks for operator and station number and hands them out through GetOperator and GetStationNo
 * once both have passed the checks in OnOK.
 */
#include "CDlgPelkorLogin.h"

#include "automation/PelkorRecords.h"
#include "common/platform/MsgBoxHook.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDlgPelkorLogin::CDlgPelkorLogin(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("用户登陆"));
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    m_operatorEdit = new QLineEdit(this);
    m_operatorEdit->setObjectName(QString::number(IDC_OPERATOR));
    m_stationEdit = new QLineEdit(this);
    m_stationEdit->setObjectName(QString::number(IDC_STATION));
    form->addRow(new QLabel(QString::fromUtf8("操作人员："), this), m_operatorEdit);
    form->addRow(new QLabel(QString::fromUtf8("工位编号："), this), m_stationEdit);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgPelkorLogin::OnOK);
    box->addWidget(buttons);
}

void CDlgPelkorLogin::OnOK()
{
    const CString op(m_operatorEdit->text().toStdString());
    const CString station(m_stationEdit->text().toStdString());
    if (op.IsEmpty()) {
        ShowMessageBox("请输入操作人员名", "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    if (station.IsEmpty()) {
        ShowMessageBox("请输入工位编号", "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    // Both go into 16-byte fields of the MES records; a longer text is
    // refused, never cut.
    char field[16];
    CString error;
    // PutField serves as a length check here: field is scratch space that the second call
    // overwrites. The || stops at the first text that does not fit, and error belongs to that one.
    // The texts are UTF-8, where a Chinese character usually takes three bytes, so five of them
    // already need 15.
    if (!pelkor::PutField(field, sizeof field, op, "Operator", error) ||
        !pelkor::PutField(field, sizeof field, station, "Station number", error)) {
        ShowMessageBox(error.str(), "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    // Assigned after the last check, so a refused OK leaves the earlier values in place.
    m_operator = op;
    m_station = station;
    // The base class is named because accept() leads back to this method.
    QDialog::accept();
}
