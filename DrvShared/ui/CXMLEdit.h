// The edit of a "HEX" text-edit control: only hexadecimal digits (shown in
// upper case) and backspace are typed; leaving the edit pads the text on
// the left with "0" up to its limit.
#pragma once

#include <QLineEdit>

class CXMLEdit : public QLineEdit {
    Q_OBJECT
public:
    CXMLEdit(QWidget* parent, bool hex);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_hex;
};
