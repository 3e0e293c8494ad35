// "HandlerLink Setting": the handler's COM port, reply timeout, retry count,
// delay after a failure and the version negotiation.
#pragma once

#include "ui/CDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

struct HandlerLinkValues {
    int port = 1;
    int timeout = 1;
    int retries = 1;
    int retryWait = 1;
    int negotiate = 1;
};

class CDlgHandlerLinkAutoSetting : public CDialog {
    Q_OBJECT
public:
    explicit CDlgHandlerLinkAutoSetting(const HandlerLinkValues& values, QWidget* parent = nullptr);
    const HandlerLinkValues& Values() const { return m_values; }
    // Reads the fields: a field that is not an integer keeps the dialog
    // open with a message naming it.
    void OnOK();

    QComboBox* PortCombo() const { return m_port; }
    QLineEdit* TimeoutEdit() const { return m_timeout; }

private:
    HandlerLinkValues m_values;
    QComboBox* m_port;
    QLineEdit* m_timeout;
    QLineEdit* m_retries;
    QLineEdit* m_retryWait;
    QCheckBox* m_negotiate;
};
