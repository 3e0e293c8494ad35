/*
 * Asks for one address and lets CBufOps judge it: the dialog closes as accepted only when
 * AcceptGoto takes the value, and otherwise shows the message it gave back.
 */
#include "CDlgGotoSetting.h"

#include "CHexEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CDlgGotoSetting::CDlgGotoSetting(CBufOps& ops, bool chinese, BoxFn box, QWidget* parent)
    : QDialog(parent), m_ops(ops), m_box(std::move(box)), m_addr(new CHexEdit(8, this))
{
    setWindowTitle(LangText(chinese, "Goto Setting", "定位设置"));
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(new QLabel(LangText(chinese, "Address (Hex) : ", "地址(Hex) : "), this));
    m_addr->setObjectName("9013");
    lay->addWidget(m_addr);
    auto* ok = new QPushButton(LangText(chinese, "Ok", "确定"), this);
    // As the default button it is pressed by Enter, so Enter also goes through the check in
    // accept().
    ok->setDefault(true);
    lay->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &CDlgGotoSetting::accept);
    m_addr->SetValue(m_ops.GotoFieldValue());
    m_addr->selectAll();
}

void CDlgGotoSetting::accept()
{
    CString box;
    if (!m_ops.AcceptGoto(m_addr->Value(), box)) {
        m_box(QString::fromUtf8(box.GetString()));
        return; // stays open
    }
    QDialog::accept();
}
