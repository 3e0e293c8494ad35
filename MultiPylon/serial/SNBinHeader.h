// The 256-byte header of a serial-number data file, integers little-endian:
// u32 256, "QJSN", u32 4096, u32 record length, u64 info offset (256), u64
// info length, u64 data offset (256 + info length), u64 data bytes, zeros.
#pragma once

#include <cstdint>
#include <cstring>

struct SNBinHeader {
    static constexpr uint32_t kSize = 256;
    uint32_t recordLength = 0;
    uint64_t infoLength = 0;
    uint64_t dataBytes = 0;

    // The header image.
    void Write(uint8_t (&out)[kSize]) const
    {
        std::memset(out, 0, kSize);
        auto put = [&](size_t at, uint64_t v, int n) {
            for (int i = 0; i < n; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        put(0, kSize, 4);
        std::memcpy(out + 4, "QJSN", 4);
        put(8, 4096, 4);
        put(12, recordLength, 4);
        put(16, kSize, 8);
        put(24, infoLength, 8);
        put(32, kSize + infoLength, 8);
        put(40, dataBytes, 8);
    }
};
