/*
 * Keeps a byte stream in one heap block, where the unread bytes run from m_offset for m_count
 * bytes. Writers make room with IncreaseBuffer and then store behind the last unread byte; readers
 * copy or convert from the front and then move m_offset on through Consume or DeleteBuffer. Once
 * enough has been consumed, Compact moves the rest to the start or frees the block. Growing and
 * reading can both move the block, so a pointer from GetData holds only until the next such call.
 */
#include "CSerial.h"
#include "common/platform/CodePage.h"
#include "common/ReturnCodes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Rounds up to a multiple of 4096: 1 and 4096 give 4096, 4097 gives 8192, and 0 stays 0, which
// Compact relies on. The sum is 64 bits wide so that sizes near the 32-bit limit do not wrap to a
// small block.
uint64_t RoundUpToStep(uint64_t n) { return (n + 4095u) & ~uint64_t(4095u); }
} // namespace

CSerial::CSerial(const void* data, uint32_t length)
{
    SerialInBuff(length, data);
}

CSerial::CSerial(const CSerial& other) : CLogMsg(other), m_charSet(other.m_charSet)
{
    // Only the unread bytes are copied, so the copy starts at offset 0 and its read offset and
    // capacity can differ from those of the original.
    if (other.m_count != 0) SerialInBuff(other.m_count, other.GetData());
}

CSerial& CSerial::operator=(const CSerial& other)
{
    if (this != &other) {
        // The copy is complete before this stream changes, so a failed allocation throws with the
        // old contents intact.
        CSerial copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CSerial::CSerial(CSerial&& other) noexcept
    : CLogMsg(other), m_charSet(other.m_charSet), m_buffer(other.m_buffer), m_offset(other.m_offset),
      m_count(other.m_count), m_capacity(other.m_capacity)
{
    // The source must let go of the block, or both destructors would free it. It remains usable as
    // an empty stream with its character set.
    other.m_buffer = nullptr;
    other.m_offset = other.m_count = other.m_capacity = 0;
}

CSerial& CSerial::operator=(CSerial&& other) noexcept
{
    // Without this check a self-move would free the very block it is about to take over.
    if (this != &other) {
        std::free(m_buffer);
        CLogMsg::operator=(other);
        m_charSet = other.m_charSet;
        m_buffer = other.m_buffer;
        m_offset = other.m_offset;
        m_count = other.m_count;
        m_capacity = other.m_capacity;
        other.m_buffer = nullptr;
        other.m_offset = other.m_count = other.m_capacity = 0;
    }
    return *this;
}

CSerial::~CSerial() { std::free(m_buffer); }

// Being static, this cannot use the log settings of the stream; the reason is logged with those of
// the fresh exception.
void CSerial::ThrowLogged(const char* text)
{
    CQJException e;
    e.PrintLog(LOG_ERROR, "%s", text);
    throw e;
}

void CSerial::ReadFailed(uint32_t want)
{
    // The stream's state is logged here, before the throw, because ThrowLogged does not know the
    // stream.
    PrintLog(LOG_ERROR, "SerialOut Error: Buffer=%p,BytesResidue=%u OutBytes=%u", static_cast<void*>(m_buffer), m_count,
             want);
    ThrowLogged("Serial >> Error");
}

// Room is measured behind the unread bytes, but the new size counts only unread plus new bytes.
// With capacity 8192, offset 4000 and 4192 unread, appending 10 does not fit, yet 4202 rounds to
// 8192: the block is replaced by one of equal size without the consumed bytes. On failure the
// stream stays as it was.
int CSerial::IncreaseBuffer(uint32_t count)
{
    if (HasRoom(count)) return rcode::kOk;
    // A size past the 32-bit range fails whatever its rounding would give.
    uint64_t newCap = RoundUpToStep(uint64_t(m_count) + count);
    // The largest size that passes is 4294963200, the last multiple of 4096 that m_capacity can
    // hold.
    if (newCap > UINT32_MAX) {
        PrintLog(LOG_ERROR, "IncreaseBuffer Error: dwSize=0");
        return rcode::kFailed;
    }
    // A stream of megabytes grows by half its block at least: filling one in
    // small appends then moves each byte a bounded number of times instead
    // of once per 4096-byte step. Small streams keep the exact steps.
    if (m_capacity >= kGeometricFrom && newCap < uint64_t(m_capacity) + m_capacity / 2)
        newCap = std::min<uint64_t>(RoundUpToStep(uint64_t(m_capacity) + m_capacity / 2), UINT32_MAX & ~uint64_t(4095u));
    // For a block of 1048576 bytes the geometric rule has by now raised a small request to
    // 1572864.
    if (m_buffer && m_offset == 0) {
        // The unread bytes already start the block: growing in place lets the
        // allocator extend or remap it instead of copying the whole stream at
        // every 4096-byte step.
        auto* grown = static_cast<uint8_t*>(std::realloc(m_buffer, size_t(newCap)));
        // A failed realloc leaves the old block valid, and m_buffer still points to it.
        if (!grown) {
            PrintLog(LOG_ERROR, "Append Buffer Error: Malloc New Buffer Failed");
            return rcode::kFailed;
        }
        // realloc leaves the added tail undefined; clearing it matches the calloc branch.
        if (newCap > m_capacity) std::memset(grown + m_capacity, 0, size_t(newCap - m_capacity));
        m_buffer = grown;
    } else {
        auto* block = static_cast<uint8_t*>(std::calloc(size_t(newCap), 1));
        if (!block) {
            PrintLog(LOG_ERROR, "Append Buffer Error: Malloc New Buffer Failed");
            return rcode::kFailed;
        }
        // On the first allocation m_buffer is null, so there is nothing to copy from.
        if (m_count != 0) std::memcpy(block, m_buffer + m_offset, m_count);
        std::free(m_buffer);
        m_buffer = block;
        m_offset = 0;
    }
    m_capacity = uint32_t(newCap);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return rcode::kOk;
}

// Asking for more than is unread consumes nothing; asking for exactly all of it is allowed.
int CSerial::DeleteBuffer(uint32_t count)
{
    if (count > m_count) {
        PrintLog(LOG_ERROR, "Delete Buffer Error: Buffer Residue=%u, Delete Length=%u", m_count, count);
        return rcode::kFailed;
    }
    return Consume(count);
}

int CSerial::Compact()
{
    uint32_t newCap = uint32_t(RoundUpToStep(m_count));
    // With nothing unread the block goes too, so GetData returns null again and the next append
    // allocates afresh.
    if (newCap == 0) {
        std::free(m_buffer);
        m_buffer = nullptr;
        m_offset = m_count = m_capacity = 0;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return 0;
    }
    // Moving the unread bytes down in place cannot fail; the block is then
    // shrunk to the rounded size, and a shrink the allocator refuses just
    // leaves the larger block.
    std::memmove(m_buffer, m_buffer + m_offset, m_count);
    // The fill stays inside the block: m_capacity is a multiple of 4096 and at least m_count, so
    // the rounded size cannot exceed it. With 5000 unread bytes, 3192 are cleared up to 8192.
    std::memset(m_buffer + m_count, 0, size_t(newCap - m_count));
    m_offset = 0;
    if (newCap < m_capacity) {
        if (auto* shrunk = static_cast<uint8_t*>(std::realloc(m_buffer, newCap))) {
            m_buffer = shrunk;
            m_capacity = newCap;
        }
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return 0;
}

int CSerial::Clear()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_offset = m_count = m_capacity = 0;
    return 0;
}

// Does not check for room; the caller must have had success from IncreaseBuffer for at least n
// bytes.
void CSerial::Append(const void* data, uint32_t n)
{
    if (n == 0) return;
    std::memcpy(m_buffer + m_offset + m_count, data, n);
    m_count += n;
}

CSerial& CSerial::SerialInBuff(uint32_t count, const void* source)
{
    // source must not point into this stream's own block, since growing may move or free that
    // block before the copy.
    if (IncreaseBuffer(count) != 0) ThrowLogged("IncreaseBuffer Error");
    if (count != 0 && source) Append(source, count);
    else if (count != 0) {
        // A missing source appends zero bytes rather than reading through null.
        std::memset(m_buffer + m_offset + m_count, 0, count);
        m_count += count;
    }
    return *this;
}

CSerial& CSerial::SerialOutBuff(uint32_t count, void* target)
{
    // Without a block even a read of 0 bytes throws.
    if (!m_buffer || count > m_count) {
        PrintLog(LOG_ERROR, "Serial Out Buffer Error: Buffer=%p,BytesResidue=%u OutBytes=%u",
                 static_cast<void*>(m_buffer), m_count, count);
        ThrowLogged("SerialOutBuff Error");
    }
    // A null target skips the bytes: they are consumed without being copied.
    if (count != 0 && target) std::memcpy(target, m_buffer + m_offset, count);
    if (Consume(count) != 0) ThrowLogged("SerialOutBuff Error");
    return *this;
}

CSerial& CSerial::operator<<(std::string text)
{
    // The whole string is written, zero bytes inside it included, plus one: "abc" takes 4 bytes. A
    // text reader stops at the first zero it meets.
    uint64_t n = uint64_t(text.size()) + 1;
    if (n > UINT32_MAX || IncreaseBuffer(uint32_t(n)) != 0) ThrowLogged("SerialIn String Error");
    Append(text.c_str(), uint32_t(n));
    return *this;
}

CSerial& CSerial::operator<<(const CString& text)
{
    switch (m_charSet) {
    case SERIAL_CHARSET_UTF8:
        SerialInUtf8(text);
        break;
    case SERIAL_CHARSET_UNICODE:
        SerialInUnicode(text);
        break;
    default: {
        uint64_t n = uint64_t(text.GetLength()) + 1;
        if (n <= UINT32_MAX && IncreaseBuffer(uint32_t(n)) == 0) Append(text.GetString(), uint32_t(n));
        break;
    }
    }
    return *this;
}

namespace {
// The text up to its first zero byte, as the zero-terminated conversions see it.
std::string TerminatedText(const CString& text) { return std::string(text.GetString()); }
} // namespace

// Returns 0 with the stream unchanged when the text cannot be converted or stored; running out of
// memory during the conversion throws instead.
int CSerial::SerialInUtf8(const CString& text)
{
    std::string utf8;
    try {
        if (!cp::ConvertReplacing(cp::LocalCodePage(), "UTF-8", TerminatedText(text), utf8)) return 0;
        utf8.push_back('\0');
    } catch (const std::bad_alloc&) {
        PrintLog(LOG_ERROR, "Serial String In Buffer, String=%s,CharSet=%d", text.GetString(), m_charSet);
        ThrowLogged("SerialIn String  Error: Memory Alloc");
    }
    if (utf8.size() > UINT32_MAX || IncreaseBuffer(uint32_t(utf8.size())) != 0) return 0;
    Append(utf8.data(), uint32_t(utf8.size()));
    return 1;
}

int CSerial::SerialInUnicode(const CString& text)
{
    std::string wide;
    try {
        if (!cp::ConvertReplacing(cp::LocalCodePage(), "UTF-16LE", TerminatedText(text), wide)) return 0;
        // The terminator is one UTF-16 unit, hence two bytes: "AB" takes 6 bytes in all.
        wide.append(2, '\0');
    } catch (const std::bad_alloc&) {
        PrintLog(LOG_ERROR, "Serial String In Buffer, String=%s,CharSet=%d", text.GetString(), m_charSet);
        ThrowLogged("SerialIn String  Error: Memory Alloc");
    }
    if (wide.size() > UINT32_MAX || IncreaseBuffer(uint32_t(wide.size())) != 0) return 0;
    Append(wide.data(), uint32_t(wide.size()));
    return 1;
}

CSerial& CSerial::operator>>(CString& text)
{
    if (!m_buffer) ThrowLogged("SerialOut CString  Error");
    switch (m_charSet) {
    case SERIAL_CHARSET_UTF8:
        SerialOutUtf8(text);
        break;
    case SERIAL_CHARSET_UNICODE:
        SerialOutUnicode(text);
        break;
    default: {
        const uint8_t* p = GetData();
        const void* zero = std::memchr(p, 0, m_count);
        // The search stays within the unread bytes; a text without its zero
        // is handed over whole but left unconsumed.
        size_t len = zero ? size_t(static_cast<const uint8_t*>(zero) - p) : m_count;
        text = CString(std::string(reinterpret_cast<const char*>(p), len));
        // The zero is consumed with the text: of "abc", a zero and "xy", 4 bytes go and 2 stay.
        // Without a zero, len + 1 exceeds the unread count, and DeleteBuffer logs that and
        // refuses.
        DeleteBuffer(uint32_t(len + 1 > UINT32_MAX ? UINT32_MAX : len + 1));
        break;
    }
    }
    return *this;
}

CSerial& CSerial::ReadTextField(CString& text)
{
    const uint8_t* p = GetData();
    bool whole = false;
    if (p && m_count != 0) {
        if (m_charSet == SERIAL_CHARSET_UNICODE) {
            // Steps by whole units, so two zero bytes that belong to neighbouring units, as in 41
            // 00 00 42, do not count as the end. An odd last byte is never examined.
            for (uint32_t i = 0; i + 1 < m_count && !whole; i += 2) whole = p[i] == 0 && p[i + 1] == 0;
        } else {
            whole = std::memchr(p, 0, m_count) != nullptr;
        }
    }
    // The size reported as wanted is one byte more than is unread, capped so that it cannot wrap
    // to 0.
    if (!whole) ReadFailed(m_count + (m_count < UINT32_MAX ? 1u : 0u));
    // A text that was taken consumes at least its zero, so an equal count means nothing was read.
    // m_offset would not serve here, because Compact resets it.
    const uint32_t before = m_count;
    *this >> text;
    // A text that could not be converted stays unread: that too is a field
    // the reader cannot take.
    if (m_count == before) ReadFailed(m_count);
    return *this;
}

int CSerial::SerialOutUtf8(CString& target)
{
    const uint8_t* p = GetData();
    uint32_t n = 0;
    size_t len = 0;
    if (p && m_count != 0) {
        const void* zero = std::memchr(p, 0, m_count);
        // len is the text and n what will be consumed: "ab" and a zero give 2 and 3. Without a
        // zero the whole rest is both, so unlike in the local set an unterminated text is
        // consumed.
        len = zero ? size_t(static_cast<const uint8_t*>(zero) - p) : m_count;
        n = zero ? uint32_t(len + 1) : m_count;
    }
    if (n == 0) {
        PrintLog(LOG_ERROR, "Serial Out String Failed:  ByteCnt=0");
        PrintLog(LOG_ERROR, "Serial Out String Failed,dwStart=%u,dwLen=%u", m_offset, m_count);
        return 0;
    }
    std::string out;
    try {
        if (!cp::ConvertReplacing("UTF-8", cp::OemCodePage(),
                                  std::string(reinterpret_cast<const char*>(p), len), out)) {
            PrintLog(LOG_ERROR, "Serial Out String Failed: Translate UTF8 To MBCS Failed");
            PrintLog(LOG_ERROR, "Serial Out String Failed,dwStart=%u,dwLen=%u", m_offset, m_count);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        PrintLog(LOG_ERROR, "Serial Out String Failed,dwStart=%u,dwLen=%u", m_offset, m_count);
        return 0;
    }
    target = CString(std::move(out));
    // Consuming comes last, so a failed conversion leaves the field unread.
    DeleteBuffer(n);
    return 1;
}

int CSerial::SerialOutUnicode(CString& target)
{
    const uint8_t* p = GetData();
    if (!p) return 0;
    // Only whole units count: 7 bytes without a zero unit give 3 units and n = 6, leaving one byte
    // unread. With the zero unit at index 1, the text is 1 unit and n is 4.
    uint32_t units = m_count / 2;
    uint32_t textUnits = units;
    uint32_t n = units * 2;
    for (uint32_t i = 0; i < units; ++i) {
        if (p[2 * i] == 0 && p[2 * i + 1] == 0) {
            textUnits = i;
            n = (i + 1) * 2;
            break;
        }
    }
    if (n == 0) return 0;
    std::string out;
    try {
        if (!cp::ConvertReplacing("UTF-16LE", cp::LocalCodePage(),
                                  std::string(reinterpret_cast<const char*>(p), size_t(textUnits) * 2), out))
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    target = CString(std::move(out));
    DeleteBuffer(n);
    return 1;
}
