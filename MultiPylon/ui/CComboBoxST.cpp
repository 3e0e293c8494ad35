#include "CComboBoxST.h"

#include "CListCtrlST.h"

#include <QFocusEvent>

CComboBoxST::CComboBoxST(CListCtrlST* list, QWidget* parent) : QComboBox(parent), m_list(list) {}

void CComboBoxST::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    // Opening its own list moves the focus to the pop-up: the edit goes on.
    if (e->reason() == Qt::PopupFocusReason) return;
    if (m_list && isVisible()) m_list->EndComboEdit();
}
