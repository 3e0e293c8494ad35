/*
 * Builds the editor window around one tab control, whose okPressed signal closes the dialog as
 * accepted. Both early returns in the constructor leave m_tabs null, which exec() takes as the
 * sign not to open.
 */
#include "CDlgBufEditor.h"

#include "CMyTabCtrl.h"

#include <QMessageBox>
#include <QVBoxLayout>

CDlgBufEditor::CDlgBufEditor(CMultiBuf* set, const CString& language, const CString& libFolder, BoxFn box,
                             QWidget* parent)
    : QDialog(parent)
{
    // The fallback lambda holds this dialog as the message's parent, so no copy of it may be
    // called after the dialog is gone.
    if (!box) box = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    const bool chinese = strcmp(language.GetString(), "Chinese") == 0;
    setWindowTitle(LangText(chinese, "Buffer Editor", "缓冲区编辑器"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    if (!set) {
        box("Error: MultiBuf is empty, Check first!");
        return;
    }
    if (set->m_buffers.empty()) {
        box("Error: Buffer counter is zero");
        return;
    }
    m_tabs = new CMyTabCtrl(*set, chinese, libFolder, box, this);
    lay->addWidget(m_tabs);
    connect(m_tabs, &CMyTabCtrl::okPressed, this, &QDialog::accept);
}

int CDlgBufEditor::exec()
{
    if (!m_tabs) return QDialog::Rejected;
    return QDialog::exec();
}
