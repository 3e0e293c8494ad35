// The Notify page of the Settings window: when the adapter-counter check
// runs and how its threshold is reckoned ([ADPNOTIFY] NotifyEn, AbsEn,
// AbsValue, PercentValue).
#pragma once

#include "ISettingsPage.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;

class CDlgAdpNotify : public QWidget, public ISettingsPage {
    Q_OBJECT
public:
    static constexpr const char* kPercentRange = "Please enter an integer between 0 and 100.";
    static constexpr const char* kNotANumber = "Please enter an integer.";

    explicit CDlgAdpNotify(QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg& cfg) override;
    // 0 (page stays) for a percentage outside 0 to 100 or a value that is no number.
    int SaveSetting(CMultiCfg& cfg) override;

    // The edits and "Use Absolute Value" follow "Notify Enable"; of the two
    // values the one "Use Absolute Value" picks is open.
    void OnBnClickedNotifyEnable();
    void OnBnClickedUseAbsolute();

private:
    QCheckBox* m_notify;
    QCheckBox* m_absolute;
    QLineEdit* m_absValue;
    QLineEdit* m_percent;
};
