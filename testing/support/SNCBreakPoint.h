// Reads the break point of an SNC file by the offsets of its layout, without
// loading it into a generator host: a host would have to hold the file, and
// the host giving out its numbers holds it already. The checksums are not
// checked.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace support {

struct SNCBreakPoint {
    bool ok = false;               // the file has every field it announces
    uint32_t programIndex = 0;
    std::vector<uint32_t> queue;   // head first
};

inline SNCBreakPoint ReadSNCBreakPoint(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    SNCBreakPoint out;
    size_t at = 12;   // CRC-A, start, total
    auto u32 = [&](uint32_t& v) {
        if (at + 4 > b.size()) return false;
        v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
        at += 4;
        return true;
    };
    for (int text = 0; text < 2; ++text) {   // chip and generator names
        while (at < b.size() && b[at] != 0) ++at;
        if (++at > b.size()) return out;
    }
    uint32_t blob = 0, crcB = 0, k = 0;
    if (!u32(blob) || at + blob > b.size()) return out;
    at += blob;
    if (!u32(crcB) || !u32(out.programIndex) || !u32(k)) return out;
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t v = 0;
        if (!u32(v)) return out;
        out.queue.push_back(v);
    }
    out.ok = true;
    return out;
}

} // namespace support
