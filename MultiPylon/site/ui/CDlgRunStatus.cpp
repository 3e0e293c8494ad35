#include "CDlgRunStatus.h"
#include "ui/CScreenFit.h"
#include "ui/UiText.h"

#include "site/CReporter.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

CDlgRunStatus::CDlgRunStatus(CReporter* model, QWidget* parent)
    : CDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_model(model)
{
    resize(353, 205);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName("RunStatusText");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont f("Courier New", 10);
    f.setStyleHint(QFont::TypeWriter);
    m_edit->setFont(f);
    m_button = new QPushButton("Detail", this);
    m_button->setGeometry(0, 205 - 1 - 23, 75, 23);
    m_edit->setGeometry(0, 0, 353, m_button->y() - 2);
    connect(m_button, &QPushButton::clicked, this, [this] { OnDetail(); });
}

void CDlgRunStatus::PlaceBesideOwner()
{
    QWidget* owner = parentWidget();
    if (!owner) return;
    const QRect client = owner->contentsRect();
    const QPoint topRight = owner->mapToGlobal(QPoint(client.right() + 1, client.top()));
    // Beside the owner where the screen has room, otherwise over its edge.
    CScreenFit::Place(this, QRect(topRight.x(), topRight.y(), width(), client.height()));
}

void CDlgRunStatus::Deliver(const char* line, size_t length)
{
    m_text.append(line, length >= 2 ? length - 2 : length);
    m_text += '\n';
}

namespace {
// A line of the brief view in the program's language: the totals, and each
// failure's name before its count ("Program Fail:2").
QString BriefLine(const QString& line)
{
    const QString t = UiText(line);
    if (t != line) return t;
    const qsizetype colon = line.lastIndexOf(':');
    bool count = false;
    if (colon > 0) line.mid(colon + 1).toInt(&count);
    return count ? UiText(line.left(colon)) + line.mid(colon) : line;
}
} // namespace

void CDlgRunStatus::Refresh(bool detail)
{
    m_text.clear();
    if (m_model) m_model->WriteRunStatus(*this, detail);
    QString text = QString::fromUtf8(m_text.c_str());
    // The detail view is the report's text, which stays as the report has it.
    if (!detail) {
        QStringList lines = text.split('\n');
        for (QString& l : lines) l = BriefLine(l);
        text = lines.join('\n');
    }
    m_edit->setPlainText(text);
}

void CDlgRunStatus::OnDetail()
{
    m_detail = !m_detail;
    // The button names the other view.
    m_button->setText(m_detail ? "Brief" : "Detail");
    Refresh(m_detail);
}

bool CDlgRunStatus::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e)) {
        if (static_cast<CWinMsgEvent*>(e)->Message() == TMSG_REFRESHRUNSTATUS) Refresh(m_detail);
        return true;
    }
    return QDialog::event(e);
}

void CDlgRunStatus::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    const int h = m_button->height();
    // The button keeps its left edge and size with its bottom 1 pixel above
    // the window's; the text box keeps left, top and width and ends 2 pixels
    // above the button.
    m_button->move(m_button->x(), height() - 1 - h);
    m_edit->setGeometry(m_edit->x(), m_edit->y(), m_edit->width(), std::max(0, m_button->y() - 2 - m_edit->y()));
}
