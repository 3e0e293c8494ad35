// Hexadecimal texts of the rule plug-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pairs of hexadecimal digits to bytes; false for an odd length or another character.
bool HexToBytes(const std::string& text, std::vector<uint8_t>& bytes);
// A hexadecimal number of any length to its bytes, most significant first,
// without leading zero bytes but at least one; false for an empty text or
// another character.
bool HexNumberToBytes(const std::string& text, std::vector<uint8_t>& bytes);
