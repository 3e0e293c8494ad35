/*
 * Converts typed hexadecimal text to bytes or a 64-bit number, and a number back to text.
 * DigitValue's -1 for a non-digit makes the two byte conversions refuse the text, but merely ends
 * the number in Scan. HexStrToValueBytes drops leading zeros and leaves the pairing to
 * HexStrToBytes.
 */
#include "CHexText.h"

#include <cctype>
#include <cstring>

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool CHexText::HexStrToBytes(const char* text, std::vector<uint8_t>& out)
{
    out.clear();
    if (!text) return false;
    const size_t n = strlen(text);
    std::vector<int> digits;
    digits.reserve(n + 1);
    if (n % 2) digits.push_back(0);
    for (size_t i = 0; i < n; ++i) {
        const int d = DigitValue(text[i]);
        if (d < 0) return false;
        digits.push_back(d);
    }
    // Bytes are written only once every digit has passed, so a refused text leaves out empty.
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(digits[i] * 16 + digits[i + 1]));
    return true;
}

bool CHexText::HexStrToValueBytes(const char* text, std::vector<uint8_t>& out)
{
    out.clear();
    if (!text) return false;
    for (const char* p = text; *p; ++p)
        if (DigitValue(*p) < 0) return false;
    // Leading zero digits carry nothing; what is left is read in pairs.
    const char* p = text;
    while (*p == '0') ++p;
    // Empty text ends up here too and gives the single byte 00, where HexStrToBytes gives no
    // bytes.
    if (!*p) {
        out.push_back(0);
        return true;
    }
    return HexStrToBytes(p, out);
}

bool CHexText::FilterChar(char& c)
{
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

uint64_t CHexText::Scan(const char* text)
{
    uint64_t v = 0;
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    // The terminating zero is no digit and stops the loop; beyond 16 digits the value wraps and
    // keeps the last 16.
    for (; DigitValue(*text) >= 0; ++text) v = v * 16 + uint64_t(DigitValue(*text));
    return v;
}

CString CHexText::Format(uint64_t value)
{
    CString s;
    s.Format("%llX", static_cast<unsigned long long>(value));
    return s;
}
