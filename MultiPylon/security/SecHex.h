// Byte and hexadecimal text conversions of the security requests: data the
// programmer sends as bytes and a library takes as text, and text a library
// gives that goes back as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr uint32_t kSecHexBytes = 2048;
using SecHexBuffer = std::array<uint8_t, kSecHexBytes>;

// Upper-case hexadecimal text of the bytes, two characters a byte; empty
// for no bytes.
std::string SecBytesToHex(const uint8_t* bytes, uint32_t count);
// The text's bytes into the zero-filled buffer, first character the high
// nibble (an odd text reads as if a "0" stood before it): the byte count,
// -1 at a character that is not a hexadecimal digit, -2 when more than the
// buffer's bytes would result.
int SecHexToBytes(const char* text, SecHexBuffer& out);
// The text's leading run of hexadecimal digits.
std::string KeepHexDigits(const char* text);
