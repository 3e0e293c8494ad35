/*
 * Packs values into a growing byte vector and parses them back from the front. Appends go to the
 * end and reads advance m_offset through Consume, so fields must be read in the order written. A
 * read that lacks bytes returns false and consumes nothing.
 */
#include "CByteBuffer.h"

#include <cstring>

void CByteBuffer::Append(const void* data, uint32_t length)
{
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + length);
}

void CByteBuffer::AppendU32(uint32_t v)
{
    // Low byte first on any host: 0x12345678 is stored as 78 56 34 12.
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Append(b, 4);
}

void CByteBuffer::AppendU64(uint64_t v)
{
    AppendU32(uint32_t(v));
    AppendU32(uint32_t(v >> 32));
}

void CByteBuffer::AppendString(const char* text)
{
    if (!text) text = "";
    Append(text, uint32_t(std::strlen(text) + 1));
}

void CByteBuffer::Consume(uint32_t n)
{
    if (n > Unread()) n = Unread();
    m_offset += n;
    // Parsing walks the buffer once; drop the consumed front now and then
    // so a long parse does not keep it.
    if (m_offset > 4096 && m_offset >= Unread()) {
        // At most as many bytes move down as were consumed, so a long parse stays linear.
        m_data.erase(m_data.begin(), m_data.begin() + std::ptrdiff_t(m_offset));
        m_offset = 0;
    }
}

bool CByteBuffer::ReadBytes(void* out, uint32_t n)
{
    if (n > Unread()) return false;
    if (n) std::memcpy(out, Data(), n);
    Consume(n);
    return true;
}

bool CByteBuffer::ReadU32(uint32_t& v)
{
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool CByteBuffer::ReadU64(uint64_t& v)
{
    uint32_t lo = 0, hi = 0;
    // Checked up front, since with 4 to 7 bytes left the first ReadU32 would consume the low half.
    if (Unread() < 8) return false;
    ReadU32(lo);
    ReadU32(hi);
    v = uint64_t(hi) << 32 | lo;
    return true;
}

bool CByteBuffer::ReadString(CString& text)
{
    const uint32_t n = Unread();
    const void* end = n ? std::memchr(Data(), 0, n) : nullptr;
    if (!end) return false;
    const uint32_t len = uint32_t(static_cast<const uint8_t*>(end) - Data());
    text = CString(reinterpret_cast<const char*>(Data()), int(len));
    Consume(len + 1);
    return true;
}

void CByteBuffer::Clear()
{
    // The swap releases the memory; clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_data);
    m_offset = 0;
}
