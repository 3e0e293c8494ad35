// The Sound page of the Settings window: the pass and error sounds and
// whether the error sound repeats until the error is cleared.
#pragma once

#include "ISettingsPage.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CDlgSoundSetting : public QWidget, public ISettingsPage {
    Q_OBJECT
public:
    explicit CDlgSoundSetting(QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg& cfg) override;
    int SaveSetting(CMultiCfg& cfg) override;

    void OnBrowseErrorSound();
    void OnBrowsePassSound();
    // The browse buttons and the loop check follow "Sound Enable".
    void OnSoundEnable();

private:
    QCheckBox* m_enable;
    QCheckBox* m_loop;
    QLineEdit* m_error;
    QLineEdit* m_pass;
    QPushButton* m_browseError;
    QPushButton* m_browsePass;
};
