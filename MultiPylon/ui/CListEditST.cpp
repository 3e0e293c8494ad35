#include "CListEditST.h"

#include "CListCtrlST.h"

#include <QKeyEvent>

#include <cstring>

namespace {
// Control characters a filtered edit still passes: Ctrl+V, Ctrl+C.
constexpr char16_t kAllowedControls[] = {0x16, 0x03};
const char kDecimal[] = "0123456789";
const char kHex[] = "0123456789ABCDEFabcdef";
} // namespace

CListEditST::CListEditST(CListCtrlST* list, QWidget* parent) : QLineEdit(parent), m_list(list)
{
    setFrame(false);
}

QChar CListEditST::FilterChar(int mode, QChar c)
{
    if (mode != FilterDecimal && mode != FilterHex) return c;
    for (char16_t allowed : kAllowedControls)
        if (c.unicode() == allowed) return c;
    const char* set = mode == FilterDecimal ? kDecimal : kHex;
    if (c.unicode() > 0x7F) return QChar();
    const char* at = c.unicode() ? std::strchr(set, char(c.unicode())) : nullptr;
    if (!at) return QChar();
    const long pos = at - set;
    // a to f stand at 16 to 21: the capital stands six places earlier.
    return pos >= 16 ? QChar(set[pos - 6]) : c;
}

void CListEditST::keyPressEvent(QKeyEvent* e)
{
    if (m_filterMode != FilterDecimal && m_filterMode != FilterHex) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (m_maxLength >= 0) setMaxLength(m_maxLength);
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Copy)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // Any other control character (Ctrl+X, Ctrl+A ...) does nothing here.
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        e->accept();
        return;
    }
    const QString text = e->text();
    // Keys that type nothing (arrows, Home, Delete) keep their own handling;
    // only typed characters are filtered.
    if (text.isEmpty()) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QString out;
    for (QChar c : text) {
        QChar f = FilterChar(m_filterMode, c);
        if (!f.isNull()) out += f;
    }
    if (out.isEmpty()) {
        e->accept();
        return;
    }
    QKeyEvent passed(e->type(), e->key(), e->modifiers(), out, e->isAutoRepeat(), ushort(e->count()));
    QLineEdit::keyPressEvent(&passed);
}

void CListEditST::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (m_list && isVisible()) m_list->EndEdit();
}
