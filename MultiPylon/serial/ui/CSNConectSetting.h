// "Client Connect Settings": the verification server's address, stored in
// the main configuration ([SNNET] SNNetIP, SNNetPort) and used to start the
// serial-number client. The only place that starts the client; after a lost
// connection the client reconnects once by itself, later through here again.
#pragma once

#include "common/CLogMsg.h"
#include "ui/CDialog.h"

#include <functional>

class CMultiCfg;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CSNConectSetting : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    static constexpr const char* kConnected = "this site has been connected already";
    static constexpr const char* kBadAddress = "ip or port is error";
    static constexpr const char* kFailed = "Connect Failed, Please Check it And Retry";

    // save writes the configuration (by default to the program's settings
    // file): 0, or non-zero when the file does not hold it.
    CSNConectSetting(CMultiCfg& cfg, QWidget* parent = nullptr, std::function<int(CMultiCfg&)> save = {});

    QLineEdit* IpEdit() const { return m_ip; }
    QLineEdit* PortEdit() const { return m_port; }
    QPushButton* ConnectButton() const { return m_connect; }

    // Connect: refuses while connected or for an empty address or port 0
    // (nothing saved); else saves the address and starts the client, which
    // closes the dialog on success. A save that fails is told as the
    // Settings window tells it; the client starts all the same.
    void OnConnect();

private:
    CMultiCfg& m_cfg;
    std::function<int(CMultiCfg&)> m_save;
    QLineEdit* m_ip;
    QLineEdit* m_port;
    QComboBox* m_command;
    QCheckBox* m_uid;
    QPushButton* m_connect;
};
