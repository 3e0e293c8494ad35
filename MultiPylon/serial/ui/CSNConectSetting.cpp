/*
 * Lets the operator enter a server address, stores it in the configuration and starts the shared
 * client with it. The edits begin with the configured values and are checked again when Connect is
 * pressed. The configuration is updated before the save and the start, because both work from it,
 * so a failed start leaves the new address in place and the dialog open for another try.
 */
#include "CSNConectSetting.h"

#include "common/CMultiCfg.h"
#include "common/platform/MsgBoxHook.h"
#include "serial/CSNClientMng.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

CSNConectSetting::CSNConectSetting(CMultiCfg& cfg, QWidget* parent, std::function<int(CMultiCfg&)> save)
    : CDialog(parent), m_cfg(cfg), m_save(save ? std::move(save) : [](CMultiCfg& c) { return c.Save(); })
{
    setWindowTitle("Client Connect Settings");
    CSNClientMng::GetInstance();
    m_ip = new QLineEdit(this);
    m_ip->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^((25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){3}(25[0-5]|2[0-4]\\d|1?\\d?\\d)$"), m_ip));
    m_port = new QLineEdit(this);
    m_port->setValidator(new QIntValidator(0, 65535, m_port));
    m_command = new QComboBox(this);
    m_uid = new QCheckBox("Enable UID", this);
    auto* form = new QFormLayout;
    form->addRow("Server IP:", m_ip);
    form->addRow("Server Port:", m_port);
    form->addRow("Current Command:", m_command);
    form->addRow(QString(), m_uid);
    auto* buttons = new QDialogButtonBox(this);
    m_connect = buttons->addButton("Connect", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // The box's accepted signal is left unconnected, so pressing Connect does not close the dialog
    // by itself; OnConnect calls accept once the client has started.
    connect(m_connect, &QPushButton::clicked, this, &CSNConectSetting::OnConnect);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    m_connect->setEnabled(true);
    m_ip->setText(QString::fromUtf8(cfg.SNNetIP.GetString()));
    m_port->setText(QString::number(cfg.SNNetPort));
}

void CSNConectSetting::OnConnect()
{
    CSNClientMng& client = CSNClientMng::GetInstance();
    if (client.IsConnected()) {
        ShowMessageBox(kConnected, "Client Connect Settings", MB_OK);
        return;
    }
    const QString ip = m_ip->text().trimmed();
    bool portOk = false;
    const uint32_t port = m_port->text().toUInt(&portOk);
    // An empty port fails the parse, while 0 passes both the parse and the validator and is
    // refused here.
    if (ip.isEmpty() || !m_ip->hasAcceptableInput() || !portOk || port == 0 || port > 65535) {
        ShowMessageBox(kBadAddress, "Client Connect Settings", MB_OK);
        return;
    }
    m_cfg.SNNetIP = ip.toStdString();
    m_cfg.SNNetPort = port;
    // The address is in use from here whether or not the file takes it.
    if (m_save(m_cfg) != 0) m_cfg.ReportSaveFailed("Client Connect Settings");
    if (client.Start(m_cfg.SNNetIP, int(port))) {
        PrintLog(LOG_NORMAL, "Connect To SN-Server Successfully");
        accept();
        return;
    }
    PrintLog(LOG_ERROR, "%s", kFailed);
    ShowMessageBox(kFailed, "Client Connect Settings", MB_OK | MB_ICONERROR);
}
