/*
 * Asks for the mother-card PIN, the initial serial number and the initial validity, and passes
 * them to the key-release part of a solution. OK copies the fields and checks them; the installed
 * asker fills the caller's answer after acceptance.
 */
#include "CDlgVerifyPIN.h"

#include "common/platform/MsgBoxHook.h"
#include "security/CSecuritySolution.h"
#include "ui/BlockingCall.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

CString Text(const QLineEdit* edit)
{
    const QByteArray text = edit->text().toUtf8();
    return CString(std::string(text.constData(), size_t(text.size())));
}

} // namespace

CDlgVerifyPIN::CDlgVerifyPIN(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint)
{
    setWindowTitle(QString());
    auto* grid = new QGridLayout(this);
    // The edit is taken as a reference to the member pointer, so each call also sets that member.
    const auto row = [&](int at, const char* label, QLineEdit*& edit) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), at, 0);
        edit = new QLineEdit(this);
        edit->setMinimumWidth(320);
        grid->addWidget(edit, at, 1);
    };
    row(0, "请输入母卡口令:", m_pinEdit);
    row(1, "输入初始序列号:", m_serialEdit);
    row(2, "输入初始有效期:", m_validityEdit);
    m_pinEdit->setEchoMode(QLineEdit::Password);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    m_ok->setDefault(true);
    grid->addWidget(m_ok, 3, 0, 1, 2, Qt::AlignHCenter);
    // The OK button comes first and has the focus when the dialog opens.
    setTabOrder(m_ok, m_pinEdit);
    setTabOrder(m_pinEdit, m_serialEdit);
    setTabOrder(m_serialEdit, m_validityEdit);
    m_ok->setFocus();
    connect(m_ok, &QPushButton::clicked, this, &CDlgVerifyPIN::OnBnClickedOk);
}

void CDlgVerifyPIN::OnBnClickedOk()
{
    m_pin = Text(m_pinEdit);
    m_initSerial = Text(m_serialEdit);
    m_initValidity = Text(m_validityEdit);
    // Checked from top to bottom and ending at the first empty field: with all three empty just
    // the PIN box appears.
    const char* refused = m_pin.IsEmpty()            ? kEmptyPin
                          : m_initSerial.IsEmpty()   ? kEmptySerial
                          : m_initValidity.IsEmpty() ? kEmptyValidity
                                                     : nullptr;
    if (refused) {
        ShowMessageBox(refused, "MultiPylon", MB_OK);
        return;
    }
    accept();
}

// The guiTarget pointer is kept in the asker and has to stay valid as long as it is installed.
void InstallVerifyPinDialog(CSecuritySolution& solution, QObject* guiTarget, std::function<bool()> windowShown)
{
    solution.KeyIssue().SetPinAsker([guiTarget, windowShown](PinAnswer& answer) {
        if (!windowShown || !windowShown()) return false;
        bool given = false;
        BlockingCall(guiTarget, [&] {
            CDlgVerifyPIN dialog;
            given = dialog.exec() == QDialog::Accepted;
            // A refused OK followed by Esc leaves typed texts in the dialog's members, so the
            // answer is filled only when the dialog was accepted.
            if (given) answer = {dialog.Pin(), dialog.InitSerial(), dialog.InitValidity()};
        });
        return given;
    });
}
