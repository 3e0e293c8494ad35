/*
 * Reads or stores one variable of a programmer's boot environment while the window stays live. A
 * click goes through Begin, which checks the name and greys both buttons, and then starts
 * m_worker; the worker calls m_env and queues Done, which joins the thread and reports the
 * outcome. The joinable thread is itself the busy mark, so from its start until the join in Done
 * both a second request and closing are refused.
 */
#include "CDlgEnvSetting.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/BlockingCall.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <system_error>

CDlgEnvSetting::CDlgEnvSetting(SITEINFO* site, QWidget* parent) : CDialog(parent), m_env(site)
{
    setWindowTitle("Environment Setting");
    auto* form = new QFormLayout(this);
    m_name = new QLineEdit(this);
    m_value = new QLineEdit(this);
    form->addRow("Environment Name:", m_name);
    form->addRow("Environment Value:", m_value);
    auto* buttons = new QHBoxLayout;
    m_read = new QPushButton("Read", this);
    m_write = new QPushButton("Write", this);
    buttons->addWidget(m_read);
    buttons->addWidget(m_write);
    form->addRow(buttons);
    connect(m_read, &QPushButton::clicked, this, &CDlgEnvSetting::OnRead);
    connect(m_write, &QPushButton::clicked, this, &CDlgEnvSetting::OnWrite);
}

CDlgEnvSetting::~CDlgEnvSetting()
{
    // Closing is refused while the programmer is asked; a dialog destroyed
    // otherwise waits for the answer (at most the link's time-out), since
    // the thread uses this dialog's environment reader.
    if (m_worker.joinable()) m_worker.join();
}

void CDlgEnvSetting::reject()
{
    if (IsBusy()) return;
    CDialog::reject();
}

bool CDlgEnvSetting::Begin()
{
    // Assigning to a std::thread that is still joinable terminates the program, so a second
    // request has to stop here, before OnRead or OnWrite reaches its assignment.
    if (IsBusy()) return false;
    if (CString(m_name->text().toStdString()).GetLength() == 0) {
        MsgBox(MB_OK, "Please enter the environment name first");
        return false;
    }
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    return true;
}

void CDlgEnvSetting::OnRead()
{
    if (!Begin()) return;
    // The text is copied here and captured by value, so the worker does not touch the line edit,
    // which belongs to the GUI thread.
    const CString name(m_name->text().toStdString());
    try {
        m_worker = std::thread([this, name] {
            CString value;
            const int r = m_env.ReadEnvName(name, value);
            QueuedCall(this, [this, r, value] { Done(true, r, value); });
        });
    } catch (const std::system_error&) {
        // With no thread started, Done is called directly: m_worker is not joinable, so the join
        // is skipped, and -1 brings the failure message and enables the buttons again.
        Done(true, -1, CString());
    }
}

void CDlgEnvSetting::OnWrite()
{
    if (!Begin()) return;
    const CString name(m_name->text().toStdString());
    const CString value(m_value->text().toStdString());
    try {
        m_worker = std::thread([this, name, value] {
            const int r = m_env.WriteEnvName(name, value);
            QueuedCall(this, [this, r] { Done(false, r, CString()); });
        });
    } catch (const std::system_error&) {
        Done(false, -1, CString());
    }
}

void CDlgEnvSetting::Done(bool read, int result, const CString& value)
{
    // Queuing this call is the last thing the worker does, so the join is short. It ends the busy
    // state before the message box opens.
    if (m_worker.joinable()) m_worker.join();
    m_read->setEnabled(true);
    m_write->setEnabled(true);
    if (read) {
        if (result != 0) {
            MsgBox(MB_OK, "Read the environment name failed");
            return;
        }
        m_value->setText(QString::fromStdString(value.GetString()));
        MsgBox(MB_OK, "Read the environment name successfully");
        return;
    }
    MsgBox(MB_OK, result != 0 ? "Write the environment name failed" : "Write the environment name successfully");
}
