// The Site Manager page of the Settings window: which transports the scan
// uses, connecting at start-up, and the network scan's broadcast address.
#pragma once

#include "ISettingsPage.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;

class CDlgDevMngSetting : public QWidget, public ISettingsPage {
    Q_OBJECT
public:
    static constexpr const char* kBadAddress = "Please input a valid broadcast address";

    explicit CDlgDevMngSetting(QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg& cfg) override;
    // Refuses a broadcast address that is not a dotted IPv4 address.
    int SaveSetting(CMultiCfg& cfg) override;

private:
    QCheckBox* m_scanUsb;
    QCheckBox* m_scanNet;
    QCheckBox* m_autoConnect;
    QLineEdit* m_broadcast;
};
