// The in-place combo box of a CListCtrlST cell; when it loses the focus it
// hands the cell back to its list.
#pragma once

#include <QComboBox>

class CListCtrlST;

class CComboBoxST : public QComboBox {
    Q_OBJECT
public:
    CComboBoxST(CListCtrlST* list, QWidget* parent);

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    CListCtrlST* m_list;
};
