/*
 * Turns hexadecimal attribute texts into field bytes and moves those bytes to and from the driver
 * record. HexToField shapes a text to exactly m_length bytes; WriteField and ReadField check the
 * range against FieldLimit, then pick the target: the configuration area, or the user buffer with
 * the data pane record beside it. The CtrlBits functions merge value and mask into bytes already
 * read, so a read must come before the write if the bits outside the mask are to survive.
 */
#include "CXMLCtrlBase.h"

#include "CStateWnd.h"
#include "DataPaneInfoList.h"
#include "common/CLogMsg.h"
#include "common/PathText.h"
#include "common/abi/IDataBuffer.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

CXMLCtrlBase::~CXMLCtrlBase() = default;

void CXMLCtrlBase::Log(int level, const char* fmt, ...) const
{
    if (!m_para || !m_para->logger) return;
    // A longer message is cut to 2047 characters. The finished text goes out through "%s", so a
    // percent sign in a control name is not taken as a format.
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_para->logger->PrintLog(level, "%s", line);
}

int CXMLCtrlBase::MakeWnd(bool visible)
{
    // The factory receives the parent's window, so a group's CreateCtrl has to run before those of
    // its children.
    ICtrlWnd* parentWnd = m_parent ? m_parent->GetWnd() : nullptr;
    if (m_factory)
        m_wnd = m_factory->CreateWnd(*this, parentWnd, visible);
    else
        m_wnd = std::make_unique<CStateWnd>();
    return m_wnd ? 1 : 0;
}

void CXMLCtrlBase::DumpAttributes(CLogMsg* logger, const CString& prefix)
{
    if (!logger) return;
    if (!prefix.IsEmpty()) logger->PrintLog(LOG_NORMAL, "%s", prefix.GetString());
    logger->PrintLog(LOG_NORMAL, "CtrlType=%s, name=%s, pID=%d", m_type.GetString(), m_name.GetString(),
                     m_parent ? int(m_parent->m_ctrlId) : 0);
    logger->PrintLog(LOG_NORMAL, "ubuff=%s,addr=0x%llX, len=0x%X", m_userBuffer ? "TRUE" : "FALSE",
                     (unsigned long long)m_address, m_length);
    logger->PrintLog(LOG_NORMAL, "default=%s, value=%s, mask=%s", IsSecret() ? "****" : m_default.GetString(),
                     m_value.GetString(), m_mask.GetString());
    logger->PrintLog(LOG_NORMAL, "location=%d,%d,%d,%d, CtrlID=%d", m_location.left, m_location.top,
                     m_location.right, m_location.bottom, int(m_ctrlId));
}

// Gives a child its group's attributes before its own are read over them. Name, type, id and
// m_editEnable are not inherited.
void CXMLCtrlBase::CopyAttributes(const CXMLCtrlBase& other)
{
    m_userBuffer = other.m_userBuffer;
    m_address = other.m_address;
    m_length = other.m_length;
    m_default = other.m_default;
    m_value = other.m_value;
    m_mask = other.m_mask;
    m_location = other.m_location;
}

// An empty default is valid and writes zeros over the whole field.
int CXMLCtrlBase::LoadDefault()
{
    std::vector<uint8_t> bytes;
    if (!HexToField(m_default, kHexDefault, bytes)) return 0;
    return WriteField(bytes.data()) ? 1 : 0;
}

// m_location is in page coordinates; a child's window needs them relative to its group, shifted by
// 5. A control at left 20 in a group at left 10 gets 15, with its size unchanged.
CtrlRect CXMLCtrlBase::GetCtrlRect() const
{
    if (!m_parent) return m_location;
    CtrlRect r;
    r.left = m_location.left - m_parent->m_location.left + 5;
    r.top = m_location.top - m_parent->m_location.top + 5;
    r.right = r.left + m_location.Width();
    r.bottom = r.top + m_location.Height();
    return r;
}

namespace {
// Lower-cases and reduces each run of spaces to one, so "Boot   Mode" and "boot mode" compare
// equal.
CString Normalised(const CString& text)
{
    CString t = text;
    t.Trim();
    std::string out;
    for (char c : t.str()) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return CString(out);
}
} // namespace

bool CXMLCtrlBase::MatchName(const CString& name) const
{
    return Normalised(m_name) == Normalised(name);
}

bool CXMLCtrlBase::HexToField(const CString& text, HexKind kind, std::vector<uint8_t>& out) const
{
    // Zero-filling first supplies the leading bytes of a short text and the whole result of an
    // empty one.
    out.assign(m_length, 0);
    const int len = text.GetLength();
    if (uint64_t(len) > 2ull * m_length) {
        if (kind == kHexValue)
            Log(LOG_ERROR, "%s Name=%s, The Length Of Value Is Too Long Max=%d, Current=%d", m_type.GetString(),
                m_name.GetString(), int(2 * m_length), len);
        else if (kind == kHexMask)
            Log(LOG_ERROR, "%s Name=%s, The Length Of Mask Is Too Long Max=%d, Current=%d", m_type.GetString(),
                m_name.GetString(), int(2 * m_length), len);
        else
            Log(LOG_ERROR, "%s Name=%s, The Length Of Default Is Too Long Max=%d, Current=%d", m_type.GetString(),
                m_name.GetString(), int(2 * m_length), len);
        return false;
    }
    if (len == 0) return true;
    // Rounds an odd digit count up: 3 digits need 2 bytes. The length check above guarantees n <=
    // m_length, so the offset in the copy below cannot go negative.
    const uint32_t n = uint32_t(len + 1) / 2;
    std::vector<uint8_t> bytes(n);
    if (HexTextToBytes(text.GetString(), n, bytes.data()) < 0) {
        static const char* const kWhat[] = {"Value", "Mask", "Default"};
        Log(LOG_ERROR, "%s Name=%s, The %s Has Invalid Character", m_type.GetString(), m_name.GetString(),
            kWhat[kind]);
        return false;
    }
    std::memcpy(out.data() + (m_length - n), bytes.data(), n);
    return true;
}

// An absent or empty user buffer falls back to the size the parameter record reports, so fields
// can be checked before a buffer exists.
uint64_t CXMLCtrlBase::FieldLimit() const
{
    if (!m_userBuffer) return 1024;
    uint64_t size = (m_para && m_para->userBuffer) ? m_para->userBuffer->GetSize() : 0;
    if (size == 0 && m_para) size = m_para->UserBufferSize();
    return size;
}

namespace {
// With limit 1024, address 1022 and length 2 pass, while 1023 and 2 fail. An address equal to the
// limit fails even for length 0.
bool InRange(uint64_t address, uint32_t length, uint64_t limit)
{
    return address < limit && address + length <= limit;
}
} // namespace

bool CXMLCtrlBase::WriteField(const uint8_t* bytes)
{
    if (!m_para) return false;
    const uint64_t limit = FieldLimit();
    if (!InRange(m_address, m_length, limit)) {
        Log(LOG_ERROR, "The Address is out of range, max=0x%llX, addr+len=0x%llX, %s name=%s",
            (unsigned long long)limit, (unsigned long long)(m_address + m_length), m_type.GetString(),
            m_name.GetString());
        return false;
    }
    if (!m_userBuffer) {
        if (m_length) std::memcpy(m_para->config + m_address, bytes, m_length);
        return true;
    }
    IDataBuffer* buf = m_para->userBuffer;
    // A missing or empty buffer is no error: the write is then kept just in the data pane record,
    // if there is one. With both present, both receive it.
    if (buf && buf->GetSize() != 0) buf->Write(m_address, bytes, m_length);
    if (m_para->dataPaneInfo) RecordDataPaneWrite(*m_para->dataPaneInfo, m_address, bytes, m_length);
    return true;
}

bool CXMLCtrlBase::ReadField(uint8_t* bytes)
{
    if (!m_para) return false;
    const uint64_t limit = FieldLimit();
    if (!InRange(m_address, m_length, limit)) {
        Log(LOG_ERROR, "The Address is out of range, max=0x%llX, addr+len=0x%llX, %s name=%s",
            (unsigned long long)limit, (unsigned long long)(m_address + m_length), m_type.GetString(),
            m_name.GetString());
        return false;
    }
    if (!m_userBuffer) {
        if (m_length) std::memcpy(bytes, m_para->config + m_address, m_length);
        return true;
    }
    // A field of length 0 (a check box without bytes) comes with no buffer.
    if (m_length == 0) return true;
    // Zeros are the answer when neither the buffer nor a recorded write supplies the bytes.
    std::memset(bytes, 0, m_length);
    IDataBuffer* buf = m_para->userBuffer;
    if (buf && buf->GetSize() != 0) {
        buf->Read(m_address, bytes, m_length);
        return true;
    }
    // Without a filled buffer, the bytes come from what WriteField recorded earlier for this
    // address and length.
    if (m_para->dataPaneInfo)
        if (const DataPaneInfo* e = FindDataPaneWrite(*m_para->dataPaneInfo, m_address, m_length))
            if (e->Bytes()) std::memcpy(bytes, e->Bytes(), m_length);
    return true;
}

namespace CtrlBits {
// Replaces the masked bits by the value: C=F5, V=03, M=0F gives F0 | 03 = F3. Here and in the next
// two, v and m must be at least as long as c.
void Check(std::vector<uint8_t>& c, const std::vector<uint8_t>& v, const std::vector<uint8_t>& m)
{
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t((c[i] & ~m[i]) | v[i]);
}
// Writes the inverse of the value inside the mask, not zeros: C=F5, V=03, M=0F gives 0C | F0 = FC.
void Uncheck(std::vector<uint8_t>& c, const std::vector<uint8_t>& v, const std::vector<uint8_t>& m)
{
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t((m[i] & ~v[i]) | (c[i] & ~m[i]));
}
// A value bit outside the mask can never match. Empty vectors match.
bool Matches(const std::vector<uint8_t>& c, const std::vector<uint8_t>& v, const std::vector<uint8_t>& m)
{
    for (size_t i = 0; i < c.size(); ++i)
        if ((c[i] & m[i]) != v[i]) return false;
    return true;
}
} // namespace CtrlBits
