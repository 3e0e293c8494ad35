// The Serial Number page of the Settings window: break-point file, where the
// save dialog proposes to save, what a project with its own serial-number
// record does, and creator or user mode.
#pragma once

#include <QWidget>

class CMultiCfg;
class QCheckBox;
class QComboBox;
class QRadioButton;

class CDlgSNCfgSetting : public QWidget {
    Q_OBJECT
public:
    explicit CDlgSNCfgSetting(QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg& cfg);
    int SaveSetting(CMultiCfg& cfg);

private:
    QCheckBox* m_breakPoint;
    QComboBox* m_saveIn;
    QRadioButton* m_handle[3];
    QRadioButton* m_creator;
    QRadioButton* m_user;
};
