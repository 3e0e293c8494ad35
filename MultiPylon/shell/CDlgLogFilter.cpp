/*
 * Asks for a site alias and keeps it once CheckAlias has no objection. A refused text brings up
 * the reason and leaves the dialog open, so Alias() gives the last accepted text and not what is
 * being typed.
 */
#include "CDlgLogFilter.h"

#include "common/platform/MsgBoxHook.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgLogFilter::CDlgLogFilter(QWidget* parent) : CDialog(parent)
{
    setObjectName("171");
    setWindowTitle("Log Filter");
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(ID_ALIAS));
    m_edit->setMaxLength(kMaxAlias);
    form->addRow("Site Alias:", m_edit);
    box->addLayout(form);
    box->addWidget(new QLabel("( Input \"All\" means show all log messages )", this));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton("Exit", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgLogFilter::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgLogFilter::reject);
    box->addWidget(buttons);
}

// The text is measured as typed, without trimming: 32 characters pass, 33 are too long, and a
// single space is not empty.
const char* CDlgLogFilter::CheckAlias(const QString& alias)
{
    if (alias.isEmpty()) return kEmpty;
    if (alias.size() > kMaxAlias) return kTooLong;
    return nullptr;
}

void CDlgLogFilter::accept()
{
    const QString alias = m_edit->text();
    if (const char* refused = CheckAlias(alias)) {
        ShowMessageBox(refused, "Log Filter", MB_OK | MB_ICONWARNING);
        return;
    }
    // Stored before the base class closes the dialog, so code run by its accepted signal already
    // reads the new alias.
    m_alias = alias;
    QDialog::accept();
}
