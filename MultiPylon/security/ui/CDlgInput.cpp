/*
 * Asks the operator for a batch number and hands it to the chip-key part of a solution. The
 * installed asker runs the modal dialog through BlockingCall and copies the text out before the
 * dialog is destroyed.
 */
#include "CDlgInput.h"

#include "common/platform/MsgBoxHook.h"
#include "security/CSecuritySolution.h"
#include "ui/BlockingCall.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CDlgInput::CDlgInput(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(QString());
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("请输入批次号:"), this), 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setMinimumWidth(330);
    grid->addWidget(m_edit, 0, 1);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    // Enter in the edit field then works like a click on OK.
    m_ok->setDefault(true);
    grid->addWidget(m_ok, 1, 0, 1, 2, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &CDlgInput::OnBnClickedOk);
}

void CDlgInput::OnBnClickedOk()
{
    const QByteArray text = m_edit->text().toUtf8();
    if (text.isEmpty()) {
        ShowMessageBox(kEmptyRefused, "MultiPylon", MB_OK);
        return;
    }
    m_batchNo = CString(std::string(text.constData(), size_t(text.size())));
    accept();
}

// The asker keeps the guiTarget pointer, so that object has to outlive it.
void InstallBatchNoDialog(CSecuritySolution& solution, QObject* guiTarget, std::function<bool()> windowShown)
{
    solution.ChipKey().SetBatchNoAsker([guiTarget, windowShown](CString& batchNo) {
        if (!windowShown || !windowShown()) return false;
        bool given = false;
        BlockingCall(guiTarget, [&] {
            CDlgInput dialog;
            given = dialog.exec() == QDialog::Accepted;
            // After Esc this is empty, since the member is set just before accepting; the return
            // value tells the caller.
            batchNo = dialog.BatchNo();
        });
        return given;
    });
}
