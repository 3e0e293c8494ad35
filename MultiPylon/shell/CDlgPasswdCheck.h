// The small dialog through which the operator enters a six-character
// password: the project password while a project loads (it is then the
// project's password inputer) and the factory-mode password. The project
// asks it from the load worker: the dialog then runs on the GUI thread while
// the worker waits for the answer.
#pragma once

#include "project/CPasswdInputer.h"
#include "ui/CDialog.h"

class QLineEdit;

class CDlgPasswdCheck : public CDialog, public CPasswdInputer {
    Q_OBJECT
public:
    static constexpr int ID_PASSWORD = 1095;
    static constexpr int kLength = 6;
    static constexpr const char* kWrongLength = "Sorry, The Password Must Contain 6 Characters";

    explicit CDlgPasswdCheck(const QString& title, QWidget* parent = nullptr);

    // The entered password, after the dialog has closed.
    CString GetPasswd() const { return m_passwd; }
    // CPasswdInputer: the dialog runs modally; the entered text on OK, an
    // empty text on any other end. Callable from any thread.
    CString GetPassword() override;

    QLineEdit* PasswordEdit() const { return m_edit; }

    void accept() override;   // OnOK

protected:
    void showEvent(QShowEvent* e) override;   // OnInitDialog

private:
    CString RunModal();

    QLineEdit* m_edit;
    CString m_passwd;
};
