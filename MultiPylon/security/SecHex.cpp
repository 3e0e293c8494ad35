/*
 * Converts between bytes and hex text, turning the shared converters' results into std::string
 * values and security return codes.
 */
#include "SecHex.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"

#include <cctype>
#include <cstring>

std::string SecBytesToHex(const uint8_t* bytes, uint32_t count)
{
    if (!bytes || count == 0) return std::string();
    uint32_t length = 0;
    char* text = BytesToHexText(bytes, count, &length);
    if (!text) return std::string();
    std::string out(text);
    // The converter's text is an array the caller owns; out already holds a copy.
    delete[] text;
    return out;
}

int SecHexToBytes(const char* text, SecHexBuffer& out)
{
    out.fill(0);
    const int n = HexTextToBytes(text ? text : "", kSecHexBytes, out.data());
    if (n == -2) return rcode::security::kHexTooLong;
    if (n < 0) return rcode::security::kHexIllegal;
    return n;
}

std::string KeepHexDigits(const char* text)
{
    std::string out;
    // The cast matters: isxdigit is undefined for negative char values.
    for (const char* p = text; p && *p && std::isxdigit(static_cast<unsigned char>(*p)); ++p) out.push_back(*p);
    return out;
}
