/*
 * Edits address, port and machine type of an SProtocalCfg on copies held in the dialog.
 * LoadSetting fills the members and the controls, OnOK moves the controls into the members, and
 * SaveSetting copies the members to a record. After Cancel the members still hold what they held
 * before the edit.
 */
#include "CDlgSProtocalSetting.h"

#include "common/platform/MsgBoxHook.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The address control takes up to four dotted numbers of 0 to 255, as an
// IP-address control does, and always gives four.
QString DottedAddress(const QString& text)
{
    const QStringList parts = text.split('.');
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = i < parts.size() ? parts[i].trimmed().toUInt(&ok) : 0;
        out << QString::number(ok && value <= 255 ? value : 0);
    }
    return out.join('.');
}
} // namespace

CDlgSProtocalSetting::CDlgSProtocalSetting(QWidget* parent) : CDialog(parent)
{
    setObjectName("213");
    setWindowTitle("SProtocal Settings");
    m_address = new QLineEdit(this);
    m_address->setObjectName("1297");
    // The pattern has to accept half-typed addresses and limits just the digits and dots. A part
    // such as 999 can be typed and is turned into 0 by DottedAddress on OK.
    m_address->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^(\\d{0,3})(\\.\\d{0,3}){0,3}$"), m_address));
    m_portEdit = new QLineEdit(this);
    m_portEdit->setObjectName("1304");
    m_machine = new QComboBox(this);
    m_machine->setObjectName("1347");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("IP Address:", this), 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(new QLabel("Port:", this), 1, 0);
    grid->addWidget(m_portEdit, 1, 1);
    grid->addWidget(new QLabel("Auto Machine:", this), 2, 0);
    grid->addWidget(m_machine, 2, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CDlgSProtocalSetting::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CDlgSProtocalSetting::LoadSetting(const SProtocalCfg* cfg)
{
    if (!cfg) return 0;
    m_ip = cfg->IPAddr;
    m_port = uint32_t(cfg->Port);
    m_machTypes = cfg->AllMachType;
    m_machType = cfg->MachType;
    m_address->setText(QString::fromUtf8(m_ip.GetString()));
    m_portEdit->setText(QString::number(m_port));
    FillMachineTypes();
    return 1;
}

int CDlgSProtocalSetting::SaveSetting(SProtocalCfg* cfg) const
{
    if (!cfg) return 0;
    cfg->IPAddr = m_ip;
    cfg->Port = int(m_port);
    cfg->MachType = m_machType;
    return 1;
}

void CDlgSProtocalSetting::FillMachineTypes()
{
    m_machine->clear();
    // Stays 0 when nothing matches, so a following OK stores the first offered type in place of an
    // empty or unknown one.
    int selected = 0;
    for (size_t i = 0; i < m_machTypes.size(); ++i) {
        m_machine->addItem(QString::fromUtf8(m_machTypes[i].GetString()));
        if (!m_machType.IsEmpty() && m_machTypes[i].CompareNoCase(m_machType) == 0) selected = int(i);
    }
    if (m_machine->count() > 0) m_machine->setCurrentIndex(selected);
}

void CDlgSProtocalSetting::OnOK()
{
    bool ok = false;
    const uint port = m_portEdit->text().trimmed().toUInt(&ok);
    // The port is checked before a member is written, so a refused OK changes none of them. An
    // empty text, a negative number and a number above 4294967295 are refused.
    if (!ok) {
        ShowMessageBox(kNotUnsigned, "SProtocal Settings", MB_OK | MB_ICONWARNING);
        m_portEdit->setFocus();
        return;
    }
    m_machType = CString(m_machine->currentText().toUtf8().toStdString());
    m_port = port;
    const QString address = DottedAddress(m_address->text());
    // The completed address also goes back into the field, so the dialog shows what was stored if
    // it is opened again.
    m_address->setText(address);
    m_ip = CString(address.toUtf8().toStdString());
    accept();
}
