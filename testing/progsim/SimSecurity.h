// Parameters of the security request (164) a simulated programmer sends:
// the frame (sub-command, data, reply size) and the data of the key-release
// family, of a chip-key request and of a signing request.
#pragma once

#include <cstdint>
#include <vector>

namespace progsim {

using Bytes = std::vector<uint8_t>;

// Sub-command, data length, data, reply size (little-endian).
Bytes SecureRequest(uint32_t code, const Bytes& data, uint32_t replySize);

// Key-release family data: count, then per item its tag and each field as a
// u16 length and its bytes.
struct KeyReleaseItem {
    uint8_t tag;
    std::vector<Bytes> fields;
};
Bytes KeyReleaseData(const std::vector<KeyReleaseItem>& items);

// Chip-key data: count, then per item tag, u32 random length, random, u16
// unique-ID length, unique ID.
struct ChipKeyItem {
    uint8_t tag;
    Bytes random, uid;
};
Bytes ChipKeyData(const std::vector<ChipKeyItem>& items);

constexpr uint32_t kSubCmdRsa = 0x10000001;
constexpr uint32_t kSubCmdSpecData = 0x10000026;
constexpr uint32_t kSubCmdProductData = 0x10000027;
constexpr uint32_t kSubCmdChipKey = 0x10000028;

} // namespace progsim
