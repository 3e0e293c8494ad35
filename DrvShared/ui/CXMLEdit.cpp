/*
 * Filters keys and pads the text for hexadecimal fields; when `m_hex` is false, both handlers just
 * pass the event on to QLineEdit.
 */
#include "CXMLEdit.h"

#include <QKeyEvent>

CXMLEdit::CXMLEdit(QWidget* parent, bool hex) : QLineEdit(parent), m_hex(hex) {}

void CXMLEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_hex) {
        const QString text = event->text();
        const bool editing = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                             event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                             event->key() == Qt::Key_Home || event->key() == Qt::Key_End ||
                             event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
        if (!editing && !text.isEmpty()) {
            const QChar c = text.at(0).toUpper();
            if (!c.isDigit() && !(c >= QLatin1Char('A') && c <= QLatin1Char('F'))) return;
            // Typing "a" inserts "A", and "g" has already been dropped above. insert() replaces
            // the selection and respects the maximum length, as ordinary typing would.
            insert(QString(c));
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CXMLEdit::focusOutEvent(QFocusEvent* event)
{
    // With a limit of 4, "1F" becomes "001F" and an empty field "0000".
    if (m_hex && maxLength() > 0 && text().size() < maxLength())
        setText(QString(maxLength() - text().size(), QLatin1Char('0')) + text());
    QLineEdit::focusOutEvent(event);
}
