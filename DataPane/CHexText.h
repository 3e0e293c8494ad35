// Hexadecimal texts of the buffer editor: the two ways a typed text becomes
// bytes (Find reads one number, Fill reads byte pairs), the address fields'
// key filter and their value reading and showing.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CHexText {
public:
    // Pairs of digits in written order; an odd length gets a 0 digit in
    // front ("123" -> 01 23). False on any character that is not a digit.
    static bool HexStrToBytes(const char* text, std::vector<uint8_t>& out);
    // The text as one number, as its shortest big-endian byte string of at
    // least one byte ("0012" -> 12, "0" -> 00). False on a non-digit.
    static bool HexStrToValueBytes(const char* text, std::vector<uint8_t>& out);

    // The address fields' key filter: digits and A-F pass (a-f become A-F),
    // every other character is dropped. True when `c` may be inserted.
    static bool FilterChar(char& c);
    // The field's value: leading hexadecimal digits (empty text reads 0).
    static uint64_t Scan(const char* text);
    static CString Format(uint64_t value);
};
