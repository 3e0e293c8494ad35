/*
 * Converts an edit's text to field bytes and back in one of three ways chosen by m_valueType.
 * StoreValue, LoadDefault and SetPropertyByName each pass their text through TextToField and call
 * WriteField only when it succeeds, so refused text leaves the field as it was. ShowValue goes the
 * other way, from ReadField through FieldToText into the window. Defaults and properties need no
 * window, so the field rules are checked in TextToField and not only in CreateCtrl.
 */
#include "CXMLTextEdit.h"

#include "common/CLogMsg.h"

#include <cctype>
#include <cstring>

uint64_t CXMLTextEdit::MaxDecimal() const
{
    // Keeps the shift below within 7 to 63 bits; a length of 2 gives (1 << 15) - 1 = 32767.
    if (m_length == 0 || m_length > 8) return 0;
    return (uint64_t(1) << (8 * m_length - 1)) - 1;
}

int CXMLTextEdit::TextLimit() const
{
    if (m_valueType == "HEX") return int(2 * m_length);
    if (m_valueType == "STR") return int(m_length);
    // A DEC field of 2 bytes has the maximum 32767, which four divisions reduce to 3, so 5 digits;
    // a maximum of 0 still gives 1.
    int digits = 1;
    for (uint64_t v = MaxDecimal(); v >= 10; v /= 10) ++digits;
    return digits;
}

int CXMLTextEdit::CreateCtrl(bool visible)
{
    if (m_valueType == "DEC") {
        if (m_length > 8) {
            Log(LOG_ERROR, "TextEdit name=%s Error: The Length Must Not More Than 8 Bytes", m_name.GetString());
            return 0;
        }
    } else if (m_valueType != "HEX" && m_valueType != "STR") {
        Log(LOG_ERROR, "TextEdit name=%s Error: Unknown Value Type %s", m_name.GetString(), m_valueType.GetString());
        return 0;
    }
    return MakeWnd(visible);
}

bool CXMLTextEdit::TextToField(const CString& text, std::vector<uint8_t>& out) const
{
    out.assign(m_length, 0);
    if (m_valueType == "HEX") {
        for (char c : text.str())
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                Log(LOG_ERROR, "TextEdit name=%s Hex Value Has Invalid Characters: %s", m_name.GetString(),
                    IsSecret() ? "****" : text.GetString());
                return false;
            }
        return HexToField(text, kHexValue, out);
    }
    if (m_valueType == "DEC") {
        const uint64_t max = MaxDecimal();
        uint64_t v = 0;
        bool over = false;
        for (char c : text.str()) {
            if (c < '0' || c > '9') {
                Log(LOG_ERROR, "TextEdit name=%s Dec Value Has Invalid Characters: %s", m_name.GetString(),
                    IsSecret() ? "****" : text.GetString());
                return false;
            }
            // Tests before multiplying, so v cannot wrap. With max 127 and the text "128", v is 12
            // at the 8 and (127 - 8) / 10 is 11, so over is set. The loop runs on so that a later
            // non-digit is still reported as an invalid character.
            if (v > (max - uint64_t(c - '0')) / 10) over = true;
            if (!over) v = v * 10 + uint64_t(c - '0');
        }
        // The length test is needed for "0", which passes the other two in a field longer than 8
        // bytes because max is 0 there.
        if (over || v > max || m_length > 8) {
            Log(LOG_ERROR, "TextEdit name=%s Dec Value Is Larger Than Max=%llu", m_name.GetString(),
                (unsigned long long)max);
            return false;
        }
        // The low byte goes last: 4660 in 2 bytes becomes 12 34 in hex.
        for (uint32_t i = 0; i < m_length; ++i) out[m_length - 1 - i] = uint8_t(v >> (8 * i));
        return true;
    }
    if (m_valueType == "STR") {
        if (uint64_t(text.GetLength()) > m_length) {
            Log(LOG_ERROR, "TextEdit name=%s String Is Too Long, Only Can Contain %d Characters", m_name.GetString(),
                int(m_length));
            return false;
        }
        if (text.GetLength()) std::memcpy(out.data(), text.GetString(), size_t(text.GetLength()));
        return true;
    }
    return false;
}

CString CXMLTextEdit::FieldToText(const std::vector<uint8_t>& bytes) const
{
    CString text;
    if (m_valueType == "HEX") {
        for (uint8_t b : bytes) text.AppendFormat("%02X", b);
    } else if (m_valueType == "DEC") {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes.size() && i < 8; ++i) v = v << 8 | bytes[i];
        text.Format("%llu", (unsigned long long)v);
    } else {
        for (uint8_t b : bytes) {
            if (b == 0) break;
            if (b >= '!' && b <= '~') text += char(b);
        }
    }
    return text;
}

int CXMLTextEdit::StoreValue()
{
    if (!m_wnd) return 0;
    std::vector<uint8_t> bytes;
    if (!TextToField(m_wnd->GetText(), bytes) || !WriteField(bytes.data())) return 0;
    // Reads the field back, so the window shows the stored form: "007" in a DEC field turns into
    // "7".
    return ShowValue();
}

int CXMLTextEdit::ShowValue()
{
    if (!m_wnd) return 0;
    std::vector<uint8_t> bytes(m_length, 0);
    if (!ReadField(bytes.data())) return 0;
    m_wnd->SetText(FieldToText(bytes));
    return 1;
}

int CXMLTextEdit::LoadDefault()
{
    if (m_default.GetLength() > TextLimit()) {
        Log(LOG_ERROR, "TextEdit name=%s The Default Value Is Too Long, MaxLen=%d", m_name.GetString(), TextLimit());
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!TextToField(m_default, bytes)) return 0;
    return WriteField(bytes.data()) ? 1 : 0;
}

int CXMLTextEdit::PrintValue(const CString& indent)
{
    CString text = m_wnd ? m_wnd->GetText() : CString();
    // Eight stars whatever the length, so the line does not give it away; an empty edit prints as
    // empty.
    if (m_password && !text.IsEmpty()) text = "********";
    Log(LOG_NORMAL, "%s", (indent + text).GetString());
    return 1;
}

int CXMLTextEdit::EnableCtrl(int state)
{
    if (m_wnd) m_wnd->Enable(state != 0);
    return 1;
}

int CXMLTextEdit::SetPropertyByName(const CString& name, const CString& value)
{
    if (!MatchName(name)) return 0;
    std::vector<uint8_t> bytes;
    if (!TextToField(value, bytes) || !WriteField(bytes.data())) return 0;
    return m_wnd ? ShowValue() : 1;
}
