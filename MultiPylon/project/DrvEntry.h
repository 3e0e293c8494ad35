// One driver override of the DRVTIME and DRVVOLTAGE records, and the exact
// decimal reading of their property values.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CSerial;

// Only value is set from properties; word2 and word3 belong to the driver
// and are carried unchanged between payload, object and device.
struct DrvEntry {
    uint32_t value = 0;   // 0: the driver's own default
    uint32_t word2 = 0;
    uint32_t word3 = 0;

    void Serial(CSerial& out) const;
    void SerialIn(CSerial& in);
};

// Reads a non-negative decimal number from the start of the text (leading
// blanks skipped, an optional '+', digits with an optional decimal point,
// and with allowExponent an exponent "e[+-]n"), scaled by 10^fracDigits and
// truncated toward zero, done on the digits themselves so that "1.14" with
// two decimals is 114 and not 113. Text after the number is ignored.
// False for a text without digits, a negative number, or a result above
// 32 bits.
bool ParseFixedDecimal(const char* text, int fracDigits, bool allowExponent, uint32_t& out);
