// "Environment Setting": reads and writes one named variable of a
// programmer's boot-loader environment.
#pragma once

#include "devlink/CUbootEnv.h"
#include "common/CLogMsg.h"
#include "ui/CDialog.h"

#include <thread>

class QLineEdit;
class QPushButton;

class CDlgEnvSetting : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    CDlgEnvSetting(SITEINFO* site, QWidget* parent = nullptr);
    ~CDlgEnvSetting() override;

    // Both ask the programmer on a thread of the dialog; the answer is shown
    // when it arrives, and the window stays live meanwhile.
    void OnRead();
    void OnWrite();
    bool IsBusy() const { return m_worker.joinable(); }
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* ValueEdit() const { return m_value; }

    void reject() override;

private:
    bool Begin();
    void Done(bool read, int result, const CString& value);

    CUbootEnv m_env;
    QLineEdit* m_name;
    QLineEdit* m_value;
    QPushButton* m_read;
    QPushButton* m_write;
    std::thread m_worker;
};
