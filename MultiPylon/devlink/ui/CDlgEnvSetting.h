// "Environment Setting": reads and writes one named variable of a
// programmer's boot-loader environment.
#pragma once

#include "devlink/CUbootEnv.h"
#include "common/CLogMsg.h"
#include "ui/CDialog.h"

class QLineEdit;

class CDlgEnvSetting : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    CDlgEnvSetting(SITEINFO* site, QWidget* parent = nullptr);

    void OnRead();
    void OnWrite();
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* ValueEdit() const { return m_value; }

private:
    CUbootEnv m_env;
    QLineEdit* m_name;
    QLineEdit* m_value;
};
