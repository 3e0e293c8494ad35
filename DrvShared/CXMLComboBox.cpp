/*
 * Maps the entries of a drop-down list to values of a field. Each entry pairs a shown text with a
 * hex text, which ItemValue turns into bytes of the field's length; StoreValue writes the selected
 * entry's bytes, and ShowValue looks for the entry that matches the field.
 */
#include "CXMLComboBox.h"

#include "common/CLogMsg.h"
#include "common/PathText.h"

#include <cstring>

int CXMLComboBox::CreateCtrl(bool visible)
{
    if (!MakeWnd(visible)) return 0;
    for (const auto& item : m_items) m_wnd->AddItem(item.first);
    // The list opens on its eighth entry; the field's value selects the
    // right one when the page shows the values.
    m_wnd->SetCurSel(7);
    return 1;
}

// The value is right-aligned, with zeros in front: "01FF" in a four-byte field needs two bytes and
// gives 00 00 01 FF. An odd digit count is rounded up to a whole byte, and an empty text means all
// zeros.
bool CXMLComboBox::ItemValue(size_t index, std::vector<uint8_t>& out) const
{
    out.assign(m_length, 0);
    const CString& text = m_items[index].second;
    const uint32_t need = uint32_t(text.GetLength() + 1) / 2;
    if (need > m_length) {
        Log(LOG_ERROR, "GetItemValue The Buffer Size Is Too Short, Size=%d, Need=%d", int(m_length), int(need));
        return false;
    }
    if (need == 0) return true;
    std::vector<uint8_t> bytes(need);
    if (HexTextToBytes(text.GetString(), need, bytes.data()) < 0) {
        Log(LOG_ERROR, "%s Name=%s, The Value Has Invalid Character", m_items[index].first.GetString(),
            m_name.GetString());
        return false;
    }
    std::memcpy(out.data() + (m_length - need), bytes.data(), need);
    return true;
}

int CXMLComboBox::StoreValue()
{
    if (!m_wnd) return 0;
    const int sel = m_wnd->GetCurSel();
    // Also reached when the list has no selection, where the index is -1.
    if (sel < 0 || size_t(sel) >= m_items.size()) {
        Log(LOG_ERROR, "%s Name=%s, No Item Is Selected", m_type.GetString(), m_name.GetString());
        return 0;
    }
    std::vector<uint8_t> value, mask;
    if (!ItemValue(size_t(sel), value) || !HexToField(m_mask, kHexMask, mask)) return 0;
    return WriteField(value.data()) ? 1 : 0;
}

int CXMLComboBox::ShowValue()
{
    if (!m_wnd) return 0;
    std::vector<uint8_t> c(m_length, 0), mask, item;
    if (!HexToField(m_mask, kHexMask, mask) || !ReadField(c.data())) return 0;
    // The first matching entry wins, so order matters when two entries agree under the mask. An
    // entry with a bad value ends the search, even if a later one would match.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!ItemValue(i, item)) return 0;
        if (CtrlBits::Matches(c, item, mask)) {
            m_wnd->SetCurSel(int(i));
            return 1;
        }
    }
    Log(LOG_ERROR, "%s, Name=%s Can't Find The Matched Item, Current Value is=", m_type.GetString(),
        m_name.GetString());
    if (m_para && m_para->logger && m_length) m_para->logger->PrintHex(LOG_ERROR, c.data(), int(m_length), 16);
    return 0;
}

int CXMLComboBox::PrintValue(const CString& indent)
{
    // Without a window or a valid selection, the line is still printed, with an empty text.
    const int sel = m_wnd ? m_wnd->GetCurSel() : -1;
    CString text = sel >= 0 && size_t(sel) < m_items.size() ? m_items[size_t(sel)].first : CString();
    Log(LOG_NORMAL, "%s", (indent + "[*] " + text).GetString());
    return 1;
}

int CXMLComboBox::EnableCtrl(int state)
{
    if (m_wnd) m_wnd->Enable(state != 0);
    return 1;
}
