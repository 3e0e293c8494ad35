// The parsers of the FormatDeck stand-in: "Binary", "Intel Hex" and
// "Motorola S-Record". The text parsers work on the file's bytes in memory
// through a bounds-checked cursor; the binary one streams the file.
#pragma once

#include "FdTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fd {

constexpr const char* kBinary = "Binary";
constexpr const char* kIntelHex = "Intel Hex";
constexpr const char* kSRecord = "Motorola S-Record";
// The text formats are read whole; larger files are refused.
constexpr uint64_t kMaxTextFile = 256ull << 20;

// The parser name for the first bytes of a file: Intel Hex when the first
// non-blank line starts with ':' and hexadecimal digits, S-Record when it
// starts with 'S', a digit and hexadecimal digits, otherwise Binary.
const char* IdentifyFormat(const uint8_t* head, size_t length);

// 0, or rcode::formatdeck::kSyntax / kChecksum / kWriteShort; *line gets the
// 1-based number of the failing line.
int ParseIntelHex(const uint8_t* text, size_t length, FdTarget& target, int* line);
int ParseSRecord(const uint8_t* text, size_t length, FdTarget& target, int* line);
// Copies the window of the file into the target in 64 KiB pieces; 0,
// kOpenFailed on a read error, kWriteShort.
int ParseBinaryFile(std::FILE* fp, uint64_t fileAddress, FdTarget& target);
// The same over bytes in memory (fuzzing, tests).
int ParseBinary(const uint8_t* data, size_t length, uint64_t fileAddress, FdTarget& target);

} // namespace fd
