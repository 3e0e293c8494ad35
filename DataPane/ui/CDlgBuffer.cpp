/*
 * Shows one buffer of a set in a hex view and runs the buttons that work on it. Goto, Swap and
 * Checksum ask in a modal dialog first and go no further when it is cancelled, while Find and Fill
 * open tools that live as long as the page. The page and its helpers share one tBufInfo by
 * reference, so the set and that buffer must outlive the page. Checksum comes before Fix Checksum
 * Show: the second works from the kind, range and result text that the first left behind.
 */
#include "CDlgBuffer.h"

#include "CDlgChksumSetting.h"
#include "CDlgFillSetting.h"
#include "CDlgFind.h"
#include "CDlgGotoSetting.h"
#include "CDlgSwapSetting.h"
#include "CHexEditBase.h"
#include "DataPane/CStdChkLib.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The index must name an existing buffer: at() throws std::out_of_range otherwise, also for a
// negative index, which the cast turns into a huge one. m_shown, m_ops and the checksum range are
// initialised from m_buf, so m_buf has to stay declared before them in the class.
CDlgBuffer::CDlgBuffer(CMultiBuf& set, int index, bool chinese, const CString& libFolder, BoxFn box,
                       QWidget* parent)
    : QWidget(parent), m_set(set), m_buf(*set.m_buffers.at(size_t(index))), m_index(index),
      m_shown(m_buf.Show != 0), m_chinese(chinese), m_folder(libFolder), m_box(std::move(box)),
      m_ops(set, m_buf), m_view(new CHexEditBase(this)), m_group(new QGroupBox(this)),
      m_edit(new QPushButton(LangText(chinese, "Edit Enable", "使能编辑"), this)), m_range(new QLineEdit(this)),
      m_result(new QLineEdit(this)), m_label(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_chkStart(m_buf.start), m_chkEnd(m_buf.end)
{
    // Any Style other than "Byte" opens in the 16-bit view. The mode is written into the buffer
    // record each time a page is built, so a switch made with On8Bits16Bits lasts only until the
    // next page for this buffer.
    m_buf.view16 = strcmp(m_buf.Style.GetString(), "Byte") != 0 ? 1 : 0;
    m_view->setObjectName("9003");
    m_view->setMinimumSize(620, 380);
    m_view->Attach(&m_set, &m_buf);
    m_view->SetEditable(false);
    m_view->SetWordMode(m_buf.view16 != 0);
    m_view->SetChinese(chinese);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_view, 1);
    m_group->setObjectName("9012");
    m_group->setTitle(LangText(chinese, "Buffer operation (Read only)", "缓冲区操作(只读)"));
    outer->addWidget(m_group);
    auto* g = new QGridLayout(m_group);
    auto button = [&](const char* id, const char* en, const char* zh, void (CDlgBuffer::*slot)()) {
        auto* b = new QPushButton(LangText(chinese, en, zh), m_group);
        b->setObjectName(id);
        // Buttons inside a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    g->addWidget(button("9001", "Goto", "定位", &CDlgBuffer::OnGoto), 0, 0);
    m_edit->setObjectName("9004");
    m_edit->setAutoDefault(false);
    connect(m_edit, &QPushButton::clicked, this, &CDlgBuffer::OnEditEnable);
    g->addWidget(m_edit, 0, 1);
    g->addWidget(button("9005", "Clear", "清除", &CDlgBuffer::OnClear), 0, 2);
    g->addWidget(button("9007", "Swap", "交换", &CDlgBuffer::OnSwap), 0, 3);
    g->addWidget(button("9020", "Find", "查找", &CDlgBuffer::OnFind), 1, 0);
    g->addWidget(button("9022", "Fill", "填充", &CDlgBuffer::OnFill), 1, 1);
    g->addWidget(button("9026", "8Bits/16Bits", "8Bits/16Bits", &CDlgBuffer::On8Bits16Bits), 1, 2);
    auto* ok = new QPushButton(LangText(chinese, "OK", "确定"), m_group);
    ok->setObjectName("9027");
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CDlgBuffer::okPressed);
    g->addWidget(ok, 1, 3);
    g->addWidget(new QLabel(LangText(chinese, "BufferRange:", "地址范围:"), m_group), 2, 0);
    m_range->setObjectName("9028");
    m_range->setReadOnly(true);
    m_range->setText(QString::asprintf("0x%llX-0x%llX", (unsigned long long)m_buf.start,
                                       (unsigned long long)m_buf.end));
    g->addWidget(m_range, 2, 1, 1, 3);
    g->addWidget(button("9029", "Checksum", "校验值", &CDlgBuffer::OnChecksum), 3, 0);
    m_result->setObjectName("9030");
    m_result->setReadOnly(true);
    g->addWidget(m_result, 3, 1);
    m_label->setObjectName("9031");
    g->addWidget(m_label, 3, 2, 1, 2);
    m_progress->setObjectName("9032");
    m_progress->setTextVisible(false);
    g->addWidget(m_progress, 4, 0, 1, 3);
    g->addWidget(button("9034", "Fix Checksum Show", "固定校验值显示", &CDlgBuffer::OnFixChecksum), 4, 3);

    // The tools are built last because they are handed the view and the progress bar, which must
    // exist by then.
    m_find = new CDlgFind(m_ops, m_buf, m_set, m_view, chinese, m_box, this);
    m_find->setWindowFlag(Qt::Window);
    m_fill = new CDlgFillSetting(m_ops, m_buf, m_view, m_progress, chinese, m_box, this);
    m_fill->setWindowFlag(Qt::Window);
}

// A key event that is not accepted travels on to the parent widgets, and a QDialog there would
// close on Escape.
void CDlgBuffer::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept(); // Escape does not close the editor
        return;
    }
    QWidget::keyPressEvent(e);
}

// Find and Fill are windows of their own, so hiding the page does not take them along; they have
// to be hidden by name.
void CDlgBuffer::HideTools()
{
    m_find->hide();
    m_fill->hide();
}

void CDlgBuffer::OnGoto()
{
    CDlgGotoSetting dlg(m_ops, m_chinese, m_box, this);
    if (dlg.exec() != QDialog::Accepted) return;
    m_view->setFocus();
    // The target is read from the buffer record, not from the dialog, so gotoAddress must be up to
    // date by the time the dialog is accepted.
    m_view->GotoAddress(m_buf.gotoAddress);
}

// The button text names what the next press will do, while the group title tells the present
// state; both must change together with m_editEnabled.
void CDlgBuffer::OnEditEnable()
{
    m_editEnabled = !m_editEnabled;
    m_view->SetEditable(m_editEnabled);
    if (m_editEnabled) {
        m_edit->setText(LangText(m_chinese, "Disable Edit", "不使能编辑"));
        m_set.Log(0, "%s : Buffer edit enabled", m_buf.Name.GetString());
        m_group->setTitle(LangText(m_chinese, "Buffer operation (Write enable)", "缓冲区操作(可写)"));
    } else {
        m_edit->setText(LangText(m_chinese, "Enable Edit", "使能编辑"));
        m_set.Log(0, "%s : Buffer edit disabled", m_buf.Name.GetString());
        m_group->setTitle(LangText(m_chinese, "Buffer operation (Read only)", "缓冲区操作(只读)"));
    }
    m_view->setFocus();
}

void CDlgBuffer::OnClear()
{
    m_ops.Clear();
    // The view is not told of changes made through m_ops, so a repaint is requested here; a scroll
    // area draws its content on the viewport, not on itself.
    m_view->viewport()->update();
}

void CDlgBuffer::OnSwap()
{
    CDlgSwapSetting dlg(m_buf.swapKind, this);
    if (dlg.exec() != QDialog::Accepted) return;
    m_ops.Swap(dlg.Kind());
    m_view->viewport()->update();
}

void CDlgBuffer::OnFind() { m_find->ShowFind(); }

void CDlgBuffer::OnFill() { m_fill->ShowFill(); }

void CDlgBuffer::On8Bits16Bits()
{
    m_buf.view16 = m_buf.view16 ? 0 : 1;
    m_view->SetWordMode(m_buf.view16 != 0);
}

void CDlgBuffer::OnChecksum()
{
    // The kinds are read again on every press, so an edited ChkCfg.xml counts without reopening
    // the editor. The first kind is preset only while none has been chosen yet.
    const std::vector<tChksumCfg> kinds = CChkCfg::Load(m_folder + "/data/ChkCfg.xml");
    if (!kinds.empty() && m_chkKind.IsEmpty()) m_chkKind = kinds.front().Name;
    CDlgChksumSetting dlg(kinds, m_chkKind, m_chkStart, m_chkEnd, this);
    if (dlg.exec() != QDialog::Accepted) {
        // Emptying the result matters beyond the display: OnFixChecksum tests this text, so after
        // a cancel it passes false.
        m_result->clear();
        m_label->clear();
        return;
    }
    // The choices are kept before the calculation starts, so the dialog offers them again even if
    // it fails.
    m_chkKind = dlg.Chosen();
    m_chkStart = dlg.Start();
    m_chkEnd = dlg.End();
    const tChksumCfg* kind = CChkCfg::FindKind(kinds, m_chkKind);
    if (!kind) return;
    CString value;
    const int r = CStdChkLib::Calculate(m_folder, *kind, m_set, m_buf, m_chkStart, m_chkEnd, value,
                                        [this](uint32_t range, uint32_t pos) {
                                            // QProgressBar counts in int, so both numbers are
                                            // capped at 2147483647. With a range of 0xFFFFFFFF and
                                            // a position of 0x90000000 both reach the cap, and the
                                            // bar already shows full.
                                            m_progress->setRange(0, int(std::min<uint32_t>(range, INT32_MAX)));
                                            m_progress->setValue(int(std::min<uint32_t>(pos, INT32_MAX)));
                                        });
    if (r < 0) {
        m_box("Get Checksum Failed");
        return;
    }
    if (r == 0) return; // nothing bound: the field keeps what it held
    m_result->setText(QString::fromUtf8(value.GetString()));
    m_label->setText(QString::fromUtf8(CChkCfg::FormatLabel(m_chkStart, m_chkEnd, kind->Name).GetString()));
}

// The first argument tells whether a result is on display. Before any checksum dialog has been
// opened, the range is the whole buffer and the kind is empty.
void CDlgBuffer::OnFixChecksum()
{
    m_ops.FixChecksum(!m_result->text().isEmpty(), m_chkStart, m_chkEnd, m_chkKind);
    m_box("Save Checksum Information Successfully!");
}
