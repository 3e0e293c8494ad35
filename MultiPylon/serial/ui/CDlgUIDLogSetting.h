// The UID Log page of the Settings window: UID printing, the UID mode handed
// to the programmer, and how the UID bytes are swapped in the log.
#pragma once

#include <QWidget>

class CMultiCfg;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class CDlgUIDLogSetting : public QWidget {
    Q_OBJECT
public:
    explicit CDlgUIDLogSetting(QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg& cfg);
    int SaveSetting(CMultiCfg& cfg);

    // The mode radios and "No Swap" follow "Print Enable"; the swap edit is
    // open only without "No Swap".
    void OnPrintEnable();
    void OnNoSwap();

private:
    QCheckBox* m_enable;
    QRadioButton* m_modeOne;
    QRadioButton* m_modeTwo;
    QCheckBox* m_noSwap;
    QLineEdit* m_swapUnit;
};
