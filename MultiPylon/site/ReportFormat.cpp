#include "ReportFormat.h"

#include <charconv>
#include "CReporter.h"

#include "common/CHtmlLogWriter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

std::string ReportTimeText(const SYSTEMTIME& st, const char* separator)
{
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

Hex16Text::Hex16Text(uint64_t value)
{
    // "%016" PRIX64 without the format parser.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = kDigits[value & 0xF];
}

void AppendCodeText(std::string& out, uint32_t code)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char b[8];
    int n = 0;
    for (uint32_t v = code; n < 4 || v != 0; v >>= 4) b[n++] = kDigits[v & 0xF];
    out += "0x";
    while (n > 0) out += b[--n];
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
    int n = 0;
    do {
        b[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) out += b[--n];
}

void AppendInt(std::string& out, int value)
{
    char b[16];
    out.append(b, std::to_chars(b, b + sizeof b, value).ptr);
}

std::string HtmlText(const char* text)
{
    std::string out;
    if (text) AppendHtmlEscaped(out, text, std::strlen(text));
    return out;
}

std::string HtmlText(const CString& text)
{
    std::string out;
    AppendHtmlEscaped(out, text.GetString(), size_t(text.GetLength()));
    return out;
}
