/*
 * Collects the range and data for a fill and runs it on the buffer when OK is pressed. ShowFill()
 * opens the dialog without blocking, and accept() has m_ops check the input, fills, then repaints
 * the view. The dialog is reused, so typed data and check marks stay from one showing to the next.
 */
#include "CDlgFillSetting.h"

#include "CHexEdit.h"
#include "CHexEditBase.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

CDlgFillSetting::CDlgFillSetting(CBufOps& ops, tBufInfo& buf, CHexEditBase* view, QProgressBar* progress,
                                 bool chinese, BoxFn box, QWidget* parent)
    : QDialog(parent), m_start(new CHexEdit(8, this)), m_end(new CHexEdit(8, this)), m_data(new QLineEdit(this)),
      m_random(new QCheckBox(LangText(chinese, "Use Random", "随机值"), this)),
      m_ascii(new QCheckBox(LangText(chinese, "ASCII Type", "ASCII类型"), this)), m_ops(ops), m_buf(buf),
      m_view(view), m_progress(progress), m_box(std::move(box))
{
    setWindowTitle(LangText(chinese, "Fill Setting", "填充设置"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(LangText(chinese, "Start Address (Hex):", "起始地址(Hex):"), this), 0, 0);
    g->addWidget(m_start, 0, 1);
    g->addWidget(new QLabel(LangText(chinese, "End Address (Hex) :", "结束地址(Hex) :"), this), 1, 0);
    g->addWidget(m_end, 1, 1);
    g->addWidget(new QLabel(LangText(chinese, "Data:", "数据:"), this), 2, 0);
    g->addWidget(m_data, 2, 1);
    g->addWidget(m_random, 3, 0);
    g->addWidget(m_ascii, 3, 1);
    auto* ok = new QPushButton(LangText(chinese, "Ok", "确定"), this);
    g->addWidget(ok, 4, 1);
    m_start->setObjectName("9014");
    m_end->setObjectName("9015");
    m_data->setObjectName("9024");
    m_random->setObjectName("9023");
    m_ascii->setObjectName("9025");
    connect(ok, &QPushButton::clicked, this, &CDlgFillSetting::accept);
    // Random only greys out the other inputs; accept() still passes their contents along with the
    // flag.
    connect(m_random, &QCheckBox::toggled, this, [this](bool on) {
        m_data->setEnabled(!on);
        m_ascii->setEnabled(!on);
    });
}

void CDlgFillSetting::ShowFill()
{
    // The addresses come from the buffer record on each showing, so edits left in these fields are
    // dropped.
    m_start->SetValue(m_buf.fillStart);
    m_end->SetValue(m_buf.fillEnd);
    show();
    raise();
    m_data->setFocus();
}

void CDlgFillSetting::accept()
{
    CString box;
    const QByteArray data = m_data->text().toLocal8Bit();
    const CString typed(data.constData());
    // AcceptFill() must run first, since it alone receives the range and the flags; Fill() gets
    // just the text and a progress callback.
    if (m_ops.AcceptFill(m_start->Value(), m_end->Value(), typed, m_ascii->isChecked(), m_random->isChecked(), box)) {
        m_ops.Fill(typed, [this](uint32_t range, uint32_t pos) {
            // The progress bar may be null, but the view may not: it is used unchecked after the
            // fill.
            if (!m_progress) return;
            m_progress->setRange(0, int(std::min<uint32_t>(range, INT32_MAX)));
            m_progress->setValue(int(std::min<uint32_t>(pos, INT32_MAX)));
        });
        m_view->viewport()->update();
    } else if (!box.IsEmpty()) {
        m_box(QString::fromUtf8(box.GetString()));
    }
    // The dialog closes on refused input too, after the message if there is one.
    QDialog::accept();
}
