// The handler line coding: every frame byte as two upper-case hexadecimal
// digits, then one carriage return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The line for a frame, CR included.
std::string HexEncodeLine(const uint8_t* frame, size_t length);
// Decodes a received line up to its CR (upper- or lower-case digits; a lone
// last digit is dropped): true with the bytes, false when a character before
// the CR is not a hex digit or there is no CR.
bool HexDecodeLine(const uint8_t* line, size_t length, std::vector<uint8_t>& frame);
