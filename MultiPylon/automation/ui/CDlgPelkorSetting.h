// "相关设置": the Pelkor connector's settings. OK writes them into the
// connector and pelkor.ini (the password protected); without a connector
// the fields keep their defaults and nothing is saved.
#pragma once

#include "ui/CDialog.h"

class CMESPelkor;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CDlgPelkorSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 200;
    static constexpr int IDC_SHOWPRODUCT = 1203;
    static constexpr int IDC_CURTYPE = 1205;
    static constexpr int IDC_LOOPREPORT = 1204;
    static constexpr int IDC_SERVER = 1209;
    static constexpr int IDC_LOGIN = 1206;
    static constexpr int IDC_PASSWORD = 1207;
    static constexpr int IDC_PORT = 1208;
    static constexpr int IDC_SUBDIR = 1210;

    // connector may be null.
    explicit CDlgPelkorSetting(CMESPelkor* connector, QWidget* parent = nullptr);
    void LoadSetting();
    // The fields into the connector and its file; false without a
    // connector or when the file could not be written.
    bool SaveSetting();
    void accept() override;

private:
    CMESPelkor* m_connector;
    QCheckBox* m_showProduct;
    QComboBox* m_curType;
    QSpinBox* m_loopReport;
    QLineEdit* m_server;
    QLineEdit* m_login;
    QLineEdit* m_password;
    QSpinBox* m_port;
    QLineEdit* m_subDir;
    QString m_curTypeText;
};
