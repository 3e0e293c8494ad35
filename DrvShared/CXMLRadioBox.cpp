/*
 * Stores a radio button, merging its value only when it is checked.
 */
#include "CXMLRadioBox.h"

int CXMLRadioBox::StoreValue()
{
    if (!m_wnd) return 0;
    std::vector<uint8_t> c, v, m;
    if (!Fields(c, v, m)) return 0;
    if (m_wnd->IsChecked()) CtrlBits::Check(c, v, m);
    return WriteField(c.data()) ? 1 : 0;
}
