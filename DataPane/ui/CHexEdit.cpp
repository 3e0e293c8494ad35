/*
 * Restricts a line edit to hexadecimal digits and converts between its text and a 64-bit number
 * through CHexText. Printable keys are filtered one by one, and the validator covers the other
 * ways in.
 */
#include "CHexEdit.h"

#include "DataPane/CHexText.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

CHexEdit::CHexEdit(int limit, QWidget* parent) : QLineEdit(parent)
{
    if (limit > 0) setMaxLength(limit);
    // Pasted text is held to the same digits as typed text.
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]*"), this));
}

uint64_t CHexEdit::Value() const { return CHexText::Scan(text().toLatin1().constData()); }

void CHexEdit::SetValue(uint64_t value) { setText(QString::fromLatin1(CHexText::Format(value).GetString())); }

void CHexEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Paste) || e->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(e);
        // Pasted text bypasses FilterChar, so its letters are raised to capitals here.
        if (e->matches(QKeySequence::Paste)) setText(text().toUpper());
        return;
    }
    const QString t = e->text();
    if (t.isEmpty() || !t.at(0).isPrint()) {
        QLineEdit::keyPressEvent(e); // movement, Tab, Enter
        return;
    }
    char c = t.at(0).unicode() < 0x80 ? char(t.at(0).unicode()) : 0;
    if (!c || !CHexText::FilterChar(c)) return;
    // insert() replaces a selection and still obeys the length limit.
    insert(QString(QChar(c)));
}
