#include "DrvEntry.h"

#include "common/CSerial.h"

#include <cctype>
#include <string>

void DrvEntry::Serial(CSerial& out) const
{
    out << value << word2 << word3;
}

void DrvEntry::SerialIn(CSerial& in)
{
    in >> value >> word2 >> word3;
}

bool ParseFixedDecimal(const char* text, int fracDigits, bool allowExponent, uint32_t& out)
{
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '-') return false;
    if (*p == '+') ++p;

    // The digits without the point, and where the point stands among them.
    std::string digits;
    long long pointPos = -1;
    for (; std::isdigit(static_cast<unsigned char>(*p)) || (*p == '.' && pointPos < 0); ++p) {
        if (*p == '.')
            pointPos = (long long)digits.size();
        else
            digits += *p;
    }
    if (digits.empty()) return false;
    if (pointPos < 0) pointPos = (long long)digits.size();

    if (allowExponent && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool neg = false;
        if (*q == '+' || *q == '-') neg = *q++ == '-';
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            long long exp = 0;
            for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
                if (exp < 100000) exp = exp * 10 + (*q - '0');
            pointPos += neg ? -exp : exp;
        }
    }

    // The integer part of digits × 10^fracDigits: the digits in front of the
    // shifted point, with zeros added when the point lies past the end.
    long long intLen = pointPos + fracDigits;
    uint64_t v = 0;
    for (long long i = 0; i < intLen; ++i) {
        int d = i < (long long)digits.size() && i >= 0 ? digits[size_t(i)] - '0' : 0;
        v = v * 10 + uint64_t(d);
        if (v > UINT32_MAX) return false;
    }
    out = uint32_t(v);
    return true;
}
