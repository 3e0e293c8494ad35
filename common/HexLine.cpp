/*
 * Turns frames into the handler's text line and back; decoding checks the whole line before it
 * stores a byte, so a refused line leaves the output empty.
 */
#include "HexLine.h"

namespace {
int Nibble(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

std::string HexEncodeLine(const uint8_t* frame, size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(length * 2 + 1);
    for (size_t i = 0; i < length; ++i) {
        line.push_back(kDigits[frame[i] >> 4]);
        line.push_back(kDigits[frame[i] & 0x0F]);
    }
    line.push_back('\r');
    return line;
}

bool HexDecodeLine(const uint8_t* line, size_t length, std::vector<uint8_t>& frame)
{
    frame.clear();
    size_t end = 0;
    while (end < length && line[end] != '\r') ++end;
    if (end == length) return false;
    frame.reserve(end / 2);
    for (size_t i = 0; i < end; ++i)
        if (Nibble(line[i]) < 0) return false;
    // The bound i + 1 < end leaves out a lone last digit: "4F7" gives one byte, 4 << 4 | 15 =
    // 0x4F.
    for (size_t i = 0; i + 1 < end; i += 2) frame.push_back(uint8_t(Nibble(line[i]) << 4 | Nibble(line[i + 1])));
    return true;
}
