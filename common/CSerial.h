// The growable byte stream with which records, command payloads and project
// tags are built and parsed. Writing appends at the end; reading consumes
// from the front, so a stream is filled once and then read in the same
// order. Integers are little-endian at their own width, texts are
// zero-terminated in the stream's character set with no length in front.
//
// Every read is bounds-checked against the unread bytes, which makes the
// stream the one reader of data that comes from a file or a peer. Failures
// are logged at the error level; most operators then throw CQJException.
#pragma once

#include "CLogMsg.h"
#include "CQJException.h"
#include "common/platform/CString.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

// Character sets of the texts in a stream.
constexpr int SERIAL_CHARSET_LOCAL = 0;   // the local (ANSI) code page; also any unknown value
constexpr int SERIAL_CHARSET_UTF8 = 1;
constexpr int SERIAL_CHARSET_UNICODE = 2; // UTF-16LE

class CSerial : public CLogMsg {
public:
    // Integers the stream writes and reads at their own width. wchar_t is
    // left out because its width differs between the platforms that share
    // these records.
    template <class T>
    static constexpr bool IsStreamInt = std::is_integral_v<T> && !std::is_same_v<std::remove_cv_t<T>, wchar_t>;

    CSerial() = default;
    // A stream holding a copy of a byte block, ready to be read.
    CSerial(const void* data, uint32_t length);
    CSerial(const CSerial& other);
    CSerial& operator=(const CSerial& other);
    CSerial(CSerial&& other) noexcept;
    CSerial& operator=(CSerial&& other) noexcept;
    ~CSerial() override;

    int GetCharSet() const { return m_charSet; }
    void SetCharSet(int charSet) { m_charSet = charSet; }

    // The unread bytes, without consuming them. GetData is null while the
    // stream holds no block; only GetLength() bytes may be looked at.
    uint32_t GetLength() const { return m_count; }
    const uint8_t* GetData() const { return m_buffer ? m_buffer + m_offset : nullptr; }
    uint32_t GetReadOffset() const { return m_offset; }
    uint32_t GetCapacity() const { return m_capacity; }

    template <class T>
        requires IsStreamInt<T>
    CSerial& operator<<(T value)
    {
        if (!HasRoom(sizeof(T)) && IncreaseBuffer(sizeof(T)) != 0) ThrowLogged("SerialIn Error");
        StoreLE(m_buffer + m_offset + m_count, value);
        m_count += uint32_t(sizeof(T));
        return *this;
    }
    // The text in the stream's character set with its terminating zero.
    CSerial& operator<<(const CString& text);
    // The string's bytes and one zero byte, whatever the character set.
    CSerial& operator<<(std::string text);
    // A bare char pointer must say which of the two it means: they differ
    // in character sets 1 and 2.
    CSerial& operator<<(const char* text) = delete;

    template <class T>
        requires IsStreamInt<T>
    CSerial& operator>>(T& value)
    {
        // No block means no unread byte, so the count check covers both.
        if (m_count < sizeof(T)) [[unlikely]]
            ReadFailed(uint32_t(sizeof(T)));
        value = LoadLE<T>(m_buffer + m_offset);
        m_offset += uint32_t(sizeof(T));
        m_count -= uint32_t(sizeof(T));
        if (NeedsCompaction()) [[unlikely]] {
            if (Compact() != 0) ThrowLogged("SerialOut Error");
        }
        return *this;
    }
    // A run of count integers of one width, little-endian, into values (room
    // for count): one bounds check for the whole run, which parsers of runs
    // of known length use rather than a check per value. A run longer than
    // the unread bytes consumes nothing and throws CQJException like the
    // single reads.
    template <class T>
        requires IsStreamInt<T>
    CSerial& SerialOutValues(uint32_t count, T* values)
    {
        const uint64_t bytes = uint64_t(count) * sizeof(T);
        if (bytes > m_count) [[unlikely]]
            ReadFailed(bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes));
        if (bytes == 0) return *this;
        const uint8_t* from = m_buffer + m_offset;
        if constexpr (std::endian::native == std::endian::little && !std::is_same_v<std::remove_cv_t<T>, bool>) {
            std::memcpy(values, from, size_t(bytes));
        } else {
            for (uint32_t i = 0; i < count; ++i) values[i] = LoadLE<T>(from + size_t(i) * sizeof(T));
        }
        if (Consume(uint32_t(bytes)) != 0) ThrowLogged("SerialOut Error");
        return *this;
    }
    CSerial& operator>>(CString& text);
    // A text field of a record that comes from a peer: the text must end
    // with its zero (a zero unit in character set 2) inside the unread
    // bytes. A field cut short consumes nothing and throws CQJException like
    // the integer readers, so that a loop over fields always ends.
    CSerial& ReadTextField(CString& text);

    // Raw blocks, copied as they are.
    CSerial& SerialInBuff(uint32_t count, const void* source);
    CSerial& SerialOutBuff(uint32_t count, void* target);

    // Makes room to append count bytes; 0 or -1.
    int IncreaseBuffer(uint32_t count);
    // Drops count bytes from the front; 0 or -1.
    int DeleteBuffer(uint32_t count);
    // Back to the empty stream; the character set stays. Returns 0.
    int Clear();

    // Text writers and readers of character sets 1 and 2: 1 when a text was
    // appended or taken, 0 when not.
    int SerialInUtf8(const CString& text);
    int SerialInUnicode(const CString& text);
    int SerialOutUtf8(CString& target);
    int SerialOutUnicode(CString& target);

private:
    static constexpr uint32_t kStep = 4096;
    // From this block size on, growth is geometric.
    static constexpr uint32_t kGeometricFrom = 1u << 20;

    bool HasRoom(uint32_t n) const { return uint64_t(m_offset) + m_count + n <= m_capacity; }
    // Consumption on the read path: no failure line for a count that the
    // caller has already checked.
    int Consume(uint32_t n)
    {
        m_offset += n;
        m_count -= n;
        return NeedsCompaction() ? Compact() : 0;
    }
    // Compacting only once the consumed bytes are at least as many as the
    // unread ones keeps reading a large stream in small fields linear.
    bool NeedsCompaction() const { return m_offset > kStep && m_offset >= m_count; }
    int Compact();
    void Append(const void* data, uint32_t n);
    [[noreturn]] void ReadFailed(uint32_t want);
    [[noreturn]] static void ThrowLogged(const char* text);

    template <class T>
    static void StoreLE(uint8_t* p, T value)
    {
        if constexpr (std::is_same_v<std::remove_cv_t<T>, bool>) {
            *p = value ? 1 : 0;
        } else {
            using U = std::make_unsigned_t<T>;
            U u = U(value);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(p, &u, sizeof u);
            } else {
                for (size_t i = 0; i < sizeof u; ++i) p[i] = uint8_t(u >> (8 * i));
            }
        }
    }
    template <class T>
    static T LoadLE(const uint8_t* p)
    {
        if constexpr (std::is_same_v<std::remove_cv_t<T>, bool>) {
            return *p != 0;
        } else {
            using U = std::make_unsigned_t<T>;
            U u = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&u, p, sizeof u);
            } else {
                for (size_t i = 0; i < sizeof u; ++i) u = U(u | U(U(p[i]) << (8 * i)));
            }
            return T(u);
        }
    }

    int m_charSet = SERIAL_CHARSET_LOCAL;
    uint8_t* m_buffer = nullptr;
    uint32_t m_offset = 0;   // first unread byte
    uint32_t m_count = 0;    // unread bytes from m_offset on
    uint32_t m_capacity = 0; // size of m_buffer; 0 or a multiple of 4096
};
