/*
 * Builds the byte strings of security requests: two functions lay out the item data, and
 * SecureRequest wraps such data in the outer frame.
 */
#include "SimSecurity.h"

namespace progsim {

namespace {
// Appends the low n bytes of v, lowest first, and drops the rest: 0x0102 with n = 2 gives 02 01.
// Counts written with one byte must therefore stay within 255, and lengths written with two within
// 65535.
void Put(Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
} // namespace

Bytes SecureRequest(uint32_t code, const Bytes& data, uint32_t replySize)
{
    Bytes b;
    Put(b, code, 4);
    Put(b, uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    Put(b, replySize, 4);
    return b;
}

Bytes KeyReleaseData(const std::vector<KeyReleaseItem>& items)
{
    Bytes b;
    Put(b, uint32_t(items.size()), 1);
    for (const KeyReleaseItem& item : items) {
        Put(b, item.tag, 1);
        for (const Bytes& f : item.fields) {
            Put(b, uint32_t(f.size()), 2);
            b.insert(b.end(), f.begin(), f.end());
        }
    }
    return b;
}

Bytes ChipKeyData(const std::vector<ChipKeyItem>& items)
{
    Bytes b;
    Put(b, uint32_t(items.size()), 1);
    for (const ChipKeyItem& item : items) {
        Put(b, item.tag, 1);
        Put(b, uint32_t(item.random.size()), 4);
        b.insert(b.end(), item.random.begin(), item.random.end());
        Put(b, uint32_t(item.uid.size()), 2);
        b.insert(b.end(), item.uid.begin(), item.uid.end());
    }
    return b;
}

} // namespace progsim
