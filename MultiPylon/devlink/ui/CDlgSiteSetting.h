// "Site Setting": a programmer's alias, clock, backlight, buzzer, show-time
// tag, socket lifetime notification and network parameters. "Set" hands the
// values to the device manager, which delivers them over the open link, a
// short USB connection or the network set packet; the record takes them
// only once the programmer has them. The delivery waits for the programmer
// on a thread of its own while the dialog stays live; its answer comes back
// as a queued call. The dialog stays open after "Set".
#pragma once

#include "ui/CDialog.h"

#include <cstdint>
#include <thread>
#include <vector>

struct SITEINFO;
class CDevMng;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

class CDlgSiteSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kNetLocked = "It's connecting via Net, All the parameters can't be changed";
    static constexpr const char* kNotifyValueRefused = "The percent and absolute must between 0-4294967295";
    static constexpr const char* kBadAddress = "Please input a valid IP address";

    CDlgSiteSetting(CDevMng& manager, SITEINFO* site, QWidget* parent = nullptr);
    // Waits for a delivery still under way (closing is refused meanwhile).
    ~CDlgSiteSetting() override;

    void OnSet();
    // The date and time fields are usable only while the box is clear.
    void OnUseCurrentTime();
    // The four addresses are usable only while DHCP is "Off".
    void OnDhcpChanged();
    // The record's addresses and DHCP choice into the controls; a site
    // connected over the network keeps them all locked.
    void ShowNetParam();
    // 1 when an address text or the DHCP choice differs from the record.
    int IsNetParamChanged() const;

    // The control of that dialog id (for the tests and the pictures).
    QWidget* Control(int controlId) const;
    // A delivery is under way.
    bool IsSetting() const { return m_sender.joinable(); }
    // Refused while a delivery is under way.
    void reject() override;

private:
    CDevMng& m_manager;
    SITEINFO* m_site;
    QLineEdit* m_alias;
    QDateEdit* m_date;
    QLineEdit* m_hour;
    QLineEdit* m_minute;
    QCheckBox* m_useNow;
    QComboBox* m_backlight;
    QComboBox* m_buzzer;
    QComboBox* m_showTime;
    QComboBox* m_notifyMode;
    QLineEdit* m_percent;
    QLineEdit* m_absolute;
    QComboBox* m_dhcp;
    QLineEdit* m_address[4];  // IP address, net mask, gateway, DNS
    QLabel* m_status;
    QWidget* m_set;
    std::thread m_sender;
    // The delivery's answer: the record takes the values, the operator is told.
    void SetDone(int result, const std::vector<uint8_t>& record, uint8_t netChanged);
};
