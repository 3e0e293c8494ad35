#include "CStatusLine.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

CStatusLine::CStatusLine(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
}

void CStatusLine::SetText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    Fit();
}

void CStatusLine::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    Fit();
}

void CStatusLine::changeEvent(QEvent* e)
{
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) Fit();
}

void CStatusLine::Fit()
{
    // The room the line edit gives its text: its contents less the text
    // margins and the two pixels it keeps on either side of the text.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    const int room = contents.width() - margins.left() - margins.right() - 4;
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, room > 0 ? room : 0);
    if (text() != shown) setText(shown);
    // What did not fit stays readable on the tool tip.
    setToolTip(shown == m_text ? QString() : m_text);
    setCursorPosition(0);
}
