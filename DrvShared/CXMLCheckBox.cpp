/*
 * Moves a check box's state between its window and the bits of a field. StoreValue and ShowValue
 * both start from Fields; the selection methods change only the window, so a store must follow for
 * the field to change.
 */
#include "CXMLCheckBox.h"

#include "common/CLogMsg.h"

bool CXMLCheckBox::Fields(std::vector<uint8_t>& c, std::vector<uint8_t>& v, std::vector<uint8_t>& m)
{
    // Text that does not convert stops here, and the callers then return 0 with field and window
    // untouched.
    if (!HexToField(m_value, kHexValue, v) || !HexToField(m_mask, kHexMask, m)) return false;
    c.assign(m_length, 0);
    return ReadField(c.data());
}

int CXMLCheckBox::StoreValue()
{
    if (!m_wnd) return 0;
    std::vector<uint8_t> c, v, m;
    if (!Fields(c, v, m)) return 0;
    // The change is made on the field's present bytes, which are then written back whole.
    if (m_wnd->IsChecked())
        CtrlBits::Check(c, v, m);
    else
        CtrlBits::Uncheck(c, v, m);
    return WriteField(c.data()) ? 1 : 0;
}

int CXMLCheckBox::ShowValue()
{
    if (!m_wnd) return 0;
    std::vector<uint8_t> c, v, m;
    if (!Fields(c, v, m)) return 0;
    m_wnd->SetChecked(CtrlBits::Matches(c, v, m));
    return 1;
}

int CXMLCheckBox::SetSelect(int state)
{
    if (m_wnd) m_wnd->SetChecked(state != 0);
    return 1;
}

int CXMLCheckBox::SelectOpposite()
{
    if (m_wnd) m_wnd->SetChecked(!m_wnd->IsChecked());
    return 1;
}

int CXMLCheckBox::PrintValue(const CString& indent)
{
    const bool checked = m_wnd && m_wnd->IsChecked();
    Log(LOG_NORMAL, "%s", (indent + "[" + (checked ? "*" : " ") + "] " + m_name).GetString());
    return 1;
}

int CXMLCheckBox::EnableCtrl(int state)
{
    if (m_wnd) m_wnd->Enable(state != 0);
    return 1;
}

int CXMLCheckBox::SetPropertyByName(const CString& name, const CString& value)
{
    if (!MatchName(name) || !m_wnd) return 0;
    // Only "true", in either case, checks the box; other text unchecks it.
    m_wnd->SetChecked(value.CompareNoCase("true") == 0);
    return StoreValue();
}
