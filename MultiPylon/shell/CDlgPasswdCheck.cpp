/*
 * Asks for a password of fixed length and hands it to a caller on whichever thread. GetPassword
 * picks the thread, RunModal runs the dialog, showEvent empties m_passwd and accept() fills it. An
 * empty result means that no password was entered, since accept() does not let an empty text
 * through.
 */
#include "CDlgPasswdCheck.h"
#include "ui/BlockingCall.h"

#include "common/platform/MsgBoxHook.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>

CDlgPasswdCheck::CDlgPasswdCheck(const QString& title, QWidget* parent) : CDialog(parent)
{
    setObjectName("167");
    setWindowTitle(title);
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(ID_PASSWORD));
    m_edit->setMaxLength(kLength);
    m_edit->setEchoMode(QLineEdit::Password);
    form->addRow("Password:", m_edit);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgPasswdCheck::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgPasswdCheck::reject);
    box->addWidget(buttons);
}

void CDlgPasswdCheck::showEvent(QShowEvent* e)
{
    // Every showing starts with an empty password.
    m_passwd.Empty();
    m_edit->clear();
    m_edit->setFocus();
    QDialog::showEvent(e);
}

void CDlgPasswdCheck::accept()
{
    const QString text = m_edit->text();
    // The edit already stops at six characters, so this catches shorter texts: five bring the
    // message and the dialog stays open.
    if (text.size() != kLength) {
        ShowMessageBox(kWrongLength, windowTitle().toStdString(), MB_OK | MB_ICONWARNING);
        return;
    }
    m_passwd = CString(text.toUtf8().constData());
    QDialog::accept();
}

CString CDlgPasswdCheck::RunModal() { return exec() == QDialog::Accepted ? m_passwd : CString(); }

CString CDlgPasswdCheck::GetPassword()
{
    QCoreApplication* app = QCoreApplication::instance();
    // A caller on the dialog's own thread runs it directly, as there is no other thread to wait
    // for.
    if (!app || QThread::currentThread() == thread()) return RunModal();
    // A worker asks: the dialog is the GUI thread's, the worker waits.
    CString answer;
    // answer is captured by reference, which relies on BlockingCall returning after the lambda has
    // run.
    BlockingCall(this, [this, &answer] { answer = RunModal(); });
    return answer;
}
