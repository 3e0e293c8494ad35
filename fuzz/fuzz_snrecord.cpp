// The serial-number record walker on arbitrary bytes. A record it accepts
// must write back to exactly the bytes it read, and its SER text must hold
// every group with every data byte.
#include "serial/CSNRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    CSNRecord record;
    if (!record.Read(data, uint32_t(size))) {
        if (!record.Groups().empty() || record.Length() != 0) abort();
        return 0;
    }
    std::vector<uint8_t> back;
    auto put = [&back](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) back.push_back(uint8_t(v >> (8 * i)));
    };
    put(record.Groups().size(), 4);
    size_t digits = 0;
    for (const CSNRecord::Group& g : record.Groups()) {
        put(g.address, 8);
        put(g.size, 4);
        back.insert(back.end(), g.data, g.data + g.size);
        digits += g.size ? 3 * size_t(g.size) - 1 : 0;
    }
    if (back.size() != record.Length() || record.Length() > size || std::memcmp(back.data(), data, back.size()) != 0)
        abort();
    const std::string text = record.SERText();
    if (text.size() < digits || std::count(text.begin(), text.end(), '<') != long(3 * record.Groups().size())) abort();
    return 0;
}
