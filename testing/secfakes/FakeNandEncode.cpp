// A stand-in for the NAND page encoder: the 2048 data bytes followed by 64
// check bytes (16 per 512-byte sector: each the XOR of the sector's bytes at
// that position modulo 16, plus the sector number).
#include <cstdint>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int aml_page_bch_encode(int mode, uint32_t outLength, uint8_t* out,
                                                                         const uint8_t* in, int, int)
{
    if (mode != 2 || outLength != 2112 || !out || !in) return -5;
    std::memcpy(out, in, 2048);
    for (int sector = 0; sector < 4; ++sector) {
        for (int k = 0; k < 16; ++k) {
            uint8_t x = uint8_t(sector);
            for (int i = k; i < 512; i += 16) x ^= in[sector * 512 + i];
            out[2048 + sector * 16 + k] = x;
        }
    }
    return 0;
}
