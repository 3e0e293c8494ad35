// Small text forms the report writers share.
#pragma once

#include "common/platform/CString.h"
#include "common/platform/TimeUtil.h"

#include <cstdint>
#include <string>
#include <string_view>

// "%d/%02d/%02d<sep>%02d:%02d:%02d": the report times ("&nbsp" in HTML titles).
std::string ReportTimeText(const SYSTEMTIME& st, const char* separator = " ");
// "%d%02d%02d-%02d%02d%02d": the time in report file names.
std::string ReportFileTime(const SYSTEMTIME& st);
// The yield printed "%.3f%%".
std::string YieldText(uint32_t pass, uint32_t fail);
// A 64-bit serial as 16 upper-case hex digits.
std::string Hex16(uint64_t value);
// The same digits in a buffer of the caller's (no allocation: a large
// report has thousands).
struct Hex16Text {
    explicit Hex16Text(uint64_t value);
    std::string_view View() const { return {digits, sizeof digits}; }
    char digits[16];
};
// A result code "0x%04X" appended to the text.
void AppendCodeText(std::string& out, uint32_t code);
// A 64-bit serial as upper-case hex digits without leading zeros.
std::string HexPlain(uint64_t value);
// The same, and a signed decimal number ("%d"), appended without the
// format parser: a large report has thousands of each.
void AppendHexPlain(std::string& out, uint64_t value);
void AppendInt(std::string& out, int value);
// Text from the model made safe for HTML (& < > " ').
std::string HtmlText(const CString& text);
std::string HtmlText(const char* text);
