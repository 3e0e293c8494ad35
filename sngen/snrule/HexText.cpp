/*
 * Turns hexadecimal text into bytes, either digit pair by digit pair or as a number without its
 * leading zeros.
 */
#include "HexText.h"

static int Digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool HexToBytes(const std::string& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = Digit(text[i]), lo = Digit(text[i + 1]);
        // On a bad digit, bytes keeps the pairs decoded so far.
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

bool HexNumberToBytes(const std::string& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (text.empty()) return false;
    for (char c : text) {
        if (Digit(c) < 0) return false;
    }
    size_t first = text.find_first_not_of('0');
    // Zeros alone still give one zero byte, not an empty result.
    if (first == std::string::npos) {
        bytes.push_back(0);
        return true;
    }
    std::string digits = text.substr(first);
    // "00ABC" is cut to "ABC" and padded to "0ABC", giving 0A BC.
    if (digits.size() % 2) digits.insert(digits.begin(), '0');
    return HexToBytes(digits, bytes);
}
