// "Standard MES Setting": the values that the main program shares with the
// host-link library in "mes/HostLink.ini" (program data folder, programmer
// model, demo and automation switches), edited for a standard MES.
#pragma once

#include "project/HostLinkSetting.h"
#include "ui/CDialog.h"

#include <QString>

#include <functional>

class CMultiCfg;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgHostLinkSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kLoadFailed = "Load Mes Settings Failed";
    static constexpr const char* kFolderTitle = "Please select Prog path";

    // brand: the settings record that names the configured brand (its
    // models fill the device-type list); may be null.
    explicit CDlgHostLinkSetting(const CMultiCfg* brand = nullptr, QWidget* parent = nullptr);

    // 1 when the file was written, 0 when a write failed.
    int SaveSetting();

    // The folder question of the "..." button (tests answer it); an empty
    // answer is a cancel.
    std::function<QString(const QString& title, const QString& start)> pickFolder;

    void OnAutomaticEnable();
    void OnBrowsePath();
    void OnOK();

    QLineEdit* PathEdit() const { return m_pathEdit; }
    QComboBox* DevTypeCombo() const { return m_devTypeCombo; }
    QCheckBox* DemoCheck() const { return m_demo; }
    QCheckBox* AutomaticCheck() const { return m_automatic; }
    QCheckBox* ElectricCheck() const { return m_electric; }

private:
    void LoadSetting();
    void ReadControls();
    void ShowValues();

    const CMultiCfg* m_brand;
    HostLinkSetting m_setting;
    CString m_progPath;
    CString m_devType;
    int m_demoEn = 0;
    int m_automaticEn = 0;
    int m_electricCheck = 0;
    QLineEdit* m_pathEdit;
    QComboBox* m_devTypeCombo;
    QCheckBox* m_demo;
    QCheckBox* m_automatic;
    QCheckBox* m_electric;
};
