// The in-place edit of a CListCtrlST cell. It can hold any text, decimal
// digits only or hexadecimal digits only (letters a to f become capitals);
// backspace, Ctrl+V and Ctrl+C always work, other control keys do nothing in
// a filtered edit, and pasted text is taken as it is. When it loses the
// focus it hands the cell back to its list.
#pragma once

#include <QLineEdit>

class CListCtrlST;

class CListEditST : public QLineEdit {
    Q_OBJECT
public:
    enum FilterMode { FilterAny = 0, FilterDecimal = 1, FilterHex = 2 };

    CListEditST(CListCtrlST* list, QWidget* parent);

    // The character a typed character becomes under the filter, or 0 when
    // the filter drops it.
    static QChar FilterChar(int mode, QChar c);

    int m_maxLength = -1;
    int m_filterMode = FilterAny;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CListCtrlST* m_list;
};
