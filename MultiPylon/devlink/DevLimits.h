// Sizes of the package layer, and the caps on what a programmer may make the
// host allocate. Lengths that come from the programmer are never trusted
// beyond these, whatever the message says.
#pragma once

#include <cstdint>

constexpr uint32_t kPackageBufferSize = 0x10000;      // one package being built or parsed
constexpr uint32_t kPackageHeaderSize = 21;
constexpr uint32_t kPackageOverhead = 23;             // header and trailer
constexpr uint32_t kMaxPackagePayload = 65512;
constexpr uint16_t kPackageTrailer = 0x55AA;

// Largest message the host takes from a programmer, and the largest block a
// single request may ask the host to read for it (requests 151 and 159).
constexpr uint32_t kMaxPeerMessage = 64u << 20;
constexpr uint32_t kMaxPeerRead = 64u << 20;
