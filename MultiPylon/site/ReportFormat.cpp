/*
 * Turns times, yields, serials, codes and free text into the strings reports are made of. The hex
 * and integer writers fill a small stack buffer and append it once, and the functions that return
 * a string wrap these or snprintf. No state is shared except a digit table built at compile time.
 */
#include "ReportFormat.h"

#include <charconv>
#include "CReporter.h"

#include "common/CHtmlLogWriter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

std::string ReportTimeText(const SYSTEMTIME& st, const char* separator)
{
    // A separator too long for the buffer is cut by snprintf, not written past the end.
    char b[96];
    std::snprintf(b, sizeof b, "%d/%02d/%02d%s%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, separator, st.wHour,
                  st.wMinute, st.wSecond);
    return b;
}

std::string ReportFileTime(const SYSTEMTIME& st)
{
    char b[64];
    std::snprintf(b, sizeof b, "%d%02d%02d-%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond);
    return b;
}

std::string YieldText(uint32_t pass, uint32_t fail)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.3f%%", double(CReporter::Yield(pass, fail)));
    return b;
}

std::string Hex16(uint64_t value) { return std::string(Hex16Text(value).View()); }

namespace {
// The two upper-case hex digits of every byte.
struct HexPairs {
    char pairs[256][2];
    constexpr HexPairs() : pairs()
    {
        constexpr char kDigits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            // The high half comes first: byte 0xAB gives 'A', then 'B'.
            pairs[b][0] = kDigits[b >> 4];
            pairs[b][1] = kDigits[b & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;
} // namespace

// The lowest byte fills the last two places and the loop moves forward, so 0xAB becomes fourteen
// zeros and "AB". No terminator is written; View() supplies the length.
Hex16Text::Hex16Text(uint64_t value)
{
    // "%016" PRIX64 without the format parser, a byte at a time.
    for (int i = 14; i >= 0; i -= 2, value >>= 8) std::memcpy(digits + i, kHexPairs.pairs[value & 0xFF], 2);
}

void AppendCodeText(std::string& out, uint32_t code)
{
    // Written back to front, then one append.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Room for "0x" and the eight digits of a full 32-bit code.
    char b[10];
    char* p = b + sizeof b;
    int n = 0;
    // Runs at least four times, which pads 0x1F to "0x001F", while 0x12345 keeps all five digits.
    for (uint32_t v = code; n < 4 || v != 0; v >>= 4, ++n) *--p = kDigits[v & 0xF];
    *--p = 'x';
    *--p = '0';
    out.append(p, size_t(b + sizeof b - p));
}

std::string HexPlain(uint64_t value)
{
    std::string s;
    AppendHexPlain(s, value);
    return s;
}

void AppendHexPlain(std::string& out, uint64_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char b[16];
    char* p = b + sizeof b;
    // The test comes after the first digit, so zero is written as "0" and not as an empty text.
    do {
        *--p = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out.append(p, size_t(b + sizeof b - p));
}

void AppendInt(std::string& out, int value)
{
    char b[16];
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room.
    out.append(b, std::to_chars(b, b + sizeof b, value).ptr);
}

std::string HtmlText(const char* text)
{
    std::string out;
    // A null pointer gives an empty text.
    if (text) AppendHtmlEscaped(out, text, std::strlen(text));
    return out;
}

std::string HtmlText(const CString& text)
{
    std::string out;
    AppendHtmlEscaped(out, text.GetString(), size_t(text.GetLength()));
    return out;
}
