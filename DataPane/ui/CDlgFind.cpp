/*
 * Collects a range and a pattern and leaves the searching to CBufOps; the dialog itself only moves
 * the view to a hit. Find hands over the fields through AcceptFind and, once they are taken, calls
 * FindFirst, while Next goes straight to FindNext. Both finish in Found.
 */
#include "CDlgFind.h"

#include "CHexEdit.h"
#include "CHexEditBase.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CDlgFind::CDlgFind(CBufOps& ops, tBufInfo& buf, CMultiBuf& set, CHexEditBase* view, bool chinese, BoxFn box,
                   QWidget* parent)
    : QDialog(parent), m_start(new CHexEdit(8, this)), m_end(new CHexEdit(8, this)), m_data(new QLineEdit(this)),
      m_ascii(new QCheckBox(LangText(chinese, "ASCII Type", "ASCII类型"), this)), m_ops(ops), m_buf(buf),
      m_set(set), m_view(view), m_box(std::move(box))
{
    setWindowTitle(LangText(chinese, "Find Setting", "查找设置"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(LangText(chinese, "Start Address (Hex):", "起始地址(Hex):"), this), 0, 0);
    g->addWidget(m_start, 0, 1);
    g->addWidget(new QLabel(LangText(chinese, "End Address (Hex) :", "结束地址(Hex) :"), this), 1, 0);
    g->addWidget(m_end, 1, 1);
    g->addWidget(new QLabel(LangText(chinese, "Data:", "数据:"), this), 2, 0);
    g->addWidget(m_data, 2, 1);
    g->addWidget(m_ascii, 3, 0);
    auto* find = new QPushButton(LangText(chinese, "Find", "查找"), this);
    auto* next = new QPushButton(LangText(chinese, "Next", "下一个"), this);
    g->addWidget(find, 4, 0);
    g->addWidget(next, 4, 1);
    m_start->setObjectName("9014");
    m_end->setObjectName("9015");
    m_data->setObjectName("9016");
    m_ascii->setObjectName("9019");
    find->setObjectName("9020");
    next->setObjectName("9018");
    connect(find, &QPushButton::clicked, this, &CDlgFind::OnFind);
    connect(next, &QPushButton::clicked, this, &CDlgFind::OnNext);
}

// The range fields are reloaded from the buffer on each call, replacing whatever was left in them;
// the pattern and the ASCII tick stay.
void CDlgFind::ShowFind()
{
    m_start->SetValue(m_buf.findStart);
    m_end->SetValue(m_buf.findEnd);
    show();
    raise();
    m_data->setFocus();
}

// The address counts only when found is true; without a hit the caret stays where it was and the
// view is just repainted.
void CDlgFind::Found(bool found, uint64_t at)
{
    if (found) {
        m_view->setFocus();
        m_view->GotoAddress(at);
    } else {
        m_view->viewport()->update();
    }
}

void CDlgFind::OnFind()
{
    CString box;
    const QByteArray data = m_data->text().toLocal8Bit();
    if (!m_ops.AcceptFind(m_start->Value(), m_end->Value(), CString(data.constData()), m_ascii->isChecked(), box)) {
        // A refusal may come without a message; the search is skipped either way.
        if (!box.IsEmpty()) m_box(QString::fromUtf8(box.GetString()));
        return;
    }
    uint64_t at = 0;
    const bool found = m_ops.FindFirst(at);
    Found(found, at);
}

void CDlgFind::OnNext()
{
    uint64_t at = 0;
    // Only the end field is passed, so a changed start, pattern or ASCII tick is not handed over
    // until Find is pressed.
    const bool found = m_ops.FindNext(m_end->Value(), at);
    Found(found, at);
}
