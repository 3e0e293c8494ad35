#include "CDlgEnvSetting.h"
#include "common/platform/MsgBoxHook.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

CDlgEnvSetting::CDlgEnvSetting(SITEINFO* site, QWidget* parent) : CDialog(parent), m_env(site)
{
    setWindowTitle("Environment Setting");
    auto* form = new QFormLayout(this);
    m_name = new QLineEdit(this);
    m_value = new QLineEdit(this);
    form->addRow("Environment Name:", m_name);
    form->addRow("Environment Value:", m_value);
    auto* buttons = new QHBoxLayout;
    auto* read = new QPushButton("Read", this);
    auto* write = new QPushButton("Write", this);
    buttons->addWidget(read);
    buttons->addWidget(write);
    form->addRow(buttons);
    connect(read, &QPushButton::clicked, this, &CDlgEnvSetting::OnRead);
    connect(write, &QPushButton::clicked, this, &CDlgEnvSetting::OnWrite);
}

void CDlgEnvSetting::OnRead()
{
    const CString name(m_name->text().toStdString());
    if (name.GetLength() == 0) {
        MsgBox(MB_OK, "Please enter the environment name first");
        return;
    }
    CString value;
    if (m_env.ReadEnvName(name, value) != 0) {
        MsgBox(MB_OK, "Read the environment name failed");
        return;
    }
    m_value->setText(QString::fromStdString(value.GetString()));
    MsgBox(MB_OK, "Read the environment name successfully");
}

void CDlgEnvSetting::OnWrite()
{
    const CString name(m_name->text().toStdString());
    if (name.GetLength() == 0) {
        MsgBox(MB_OK, "Please enter the environment name first");
        return;
    }
    const CString value(m_value->text().toStdString());
    if (m_env.WriteEnvName(name, value) != 0)
        MsgBox(MB_OK, "Write the environment name failed");
    else
        MsgBox(MB_OK, "Write the environment name successfully");
}
