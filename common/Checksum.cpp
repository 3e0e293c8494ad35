#include "Checksum.h"

#include <openssl/evp.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        for (int b = 0; b < 8; ++b) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        t[i] = uint16_t(v);
    }
    return t;
}
constexpr auto kCrc16Table = MakeCrc16Table();
static_assert(kCrc16Table[1] == 0x1021);

// Tables for sixteen bytes at a time: slice k is the CRC of a byte followed
// by k zero bytes, so the sixteen lookups of a block combine by XOR.
using Crc16Slices = std::array<std::array<uint16_t, 256>, 16>;
constexpr Crc16Slices MakeCrc16Slices()
{
    Crc16Slices t{};
    t[0] = MakeCrc16Table();
    for (int k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[size_t(k)][i] = uint16_t((t[size_t(k - 1)][i] << 8) ^ t[0][t[size_t(k - 1)][i] >> 8]);
    return t;
}
constexpr Crc16Slices kCrc16Slices = MakeCrc16Slices();

const uint8_t kZeros[4096] = {};

uint32_t Crc32Run(uint32_t crc, const uint8_t* p, uint32_t length);

uint32_t Crc32Zeros(uint32_t crc, uint64_t n)
{
    while (n > 0) {
        uint32_t take = uint32_t(std::min<uint64_t>(n, sizeof kZeros));
        crc = Crc32Run(crc, kZeros, take);
        n -= take;
    }
    return crc;
}

// zlib's crc32 returns the initial value for a null buffer; bytes that are
// missing count as zeros instead.
uint32_t Crc32Bytes(uint32_t crc, const void* data, uint32_t length)
{
    if (length == 0) return crc;
    if (!data) return Crc32Zeros(crc, length);
    return Crc32Run(crc, static_cast<const uint8_t*>(data), length);
}

uint16_t Crc16Slices16(uint16_t crc, const uint8_t* p, uint32_t length)
{
    const auto& t = kCrc16Slices;
    for (; length >= 16; length -= 16, p += 16) {
        crc = uint16_t(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
                       t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
                       t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    }
    for (uint32_t i = 0; i < length; ++i) crc = uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)
// Large blocks by carry-less multiplication: the data, read as one
// polynomial (first bit highest), is folded 64 bytes at a time in four
// 128-bit lanes with the constants x^n mod G; the folded remainder is
// congruent to the data modulo G, so the table CRC of its 16 bytes is the
// CRC of the whole. The starting value goes into the first two bytes.

// x^n mod G for G = x^16 + x^12 + x^5 + 1.
constexpr uint64_t XPowModG(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k)
{
    // k: low half x^(n+64) mod G, high half x^n mod G.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x01), _mm_clmulepi64_si128(x, k, 0x10));
}

// Sixteen bytes as a polynomial, the first byte's top bit highest.
__attribute__((target("pclmul,ssse3"))) inline __m128i Load(const uint8_t* at)
{
    const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), swap);
}

__attribute__((target("pclmul,ssse3"))) uint16_t Crc16Clmul(uint16_t crc, const uint8_t* p, uint32_t blocks64)
{
    const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k512 = _mm_set_epi64x(int64_t(XPowModG(512)), int64_t(XPowModG(512 + 64)));
    const __m128i k128 = _mm_set_epi64x(int64_t(XPowModG(128)), int64_t(XPowModG(128 + 64)));
    __m128i a0 = _mm_xor_si128(Load(p), _mm_slli_si128(_mm_cvtsi32_si128(crc), 14));
    __m128i a1 = Load(p + 16), a2 = Load(p + 32), a3 = Load(p + 48);
    for (uint32_t b = 1; b < blocks64; ++b) {
        p += 64;
        a0 = _mm_xor_si128(Fold(a0, k512), Load(p));
        a1 = _mm_xor_si128(Fold(a1, k512), Load(p + 16));
        a2 = _mm_xor_si128(Fold(a2, k512), Load(p + 32));
        a3 = _mm_xor_si128(Fold(a3, k512), Load(p + 48));
    }
    a1 = _mm_xor_si128(a1, Fold(a0, k128));
    a2 = _mm_xor_si128(a2, Fold(a1, k128));
    a3 = _mm_xor_si128(a3, Fold(a2, k128));
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a3, swap));
    return Crc16Slices16(0, rest, sizeof rest);
}

bool HaveClmul()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return have;
}

// The CRC-32 folds the same way in its own bit order: zlib's CRC reads each
// byte lowest bit first, so a 16-byte lane loaded as it lies in memory holds
// the data bit-reflected and needs no byte swap. Its constants are
// x^n mod P reflected and shifted left by one; the starting register (the
// complement of zlib's value) goes into the first four bytes.
constexpr uint64_t XPowModPReflected(unsigned n)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
    }
    uint64_t m = 0;
    for (unsigned b = 0; b < 32; ++b)
        if (r >> b & 1) m |= 1ull << (31 - b);
    return m << 1;
}
static_assert(XPowModPReflected(512 + 32) == 0x154442BD4ull && XPowModPReflected(128 - 32) == 0x0CCAA009Eull);

__attribute__((target("pclmul,ssse3"))) inline __m128i FoldReflected(__m128i x, __m128i k)
{
    // k: low half x^(n+32), high half x^(n-32), both reflected.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// zlib's CRC-32 value carried over blocks64 (at least 1) blocks of 64 bytes.
__attribute__((target("pclmul,ssse3"))) uint32_t Crc32Clmul(uint32_t crc, const uint8_t* p, uint32_t blocks64)
{
    const __m128i k512 = _mm_set_epi64x(int64_t(XPowModPReflected(512 - 32)), int64_t(XPowModPReflected(512 + 32)));
    const __m128i k128 = _mm_set_epi64x(int64_t(XPowModPReflected(128 - 32)), int64_t(XPowModPReflected(128 + 32)));
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(~crc)));
    __m128i a1 = load(p + 16), a2 = load(p + 32), a3 = load(p + 48);
    for (uint32_t b = 1; b < blocks64; ++b) {
        p += 64;
        a0 = _mm_xor_si128(FoldReflected(a0, k512), load(p));
        a1 = _mm_xor_si128(FoldReflected(a1, k512), load(p + 16));
        a2 = _mm_xor_si128(FoldReflected(a2, k512), load(p + 32));
        a3 = _mm_xor_si128(FoldReflected(a3, k512), load(p + 48));
    }
    a1 = _mm_xor_si128(a1, FoldReflected(a0, k128));
    a2 = _mm_xor_si128(a2, FoldReflected(a1, k128));
    a3 = _mm_xor_si128(a3, FoldReflected(a2, k128));
    // The 16 bytes left give the whole CRC, taken from a zero register.
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), a3);
    return uint32_t(crc32_z(0xFFFFFFFFul, rest, sizeof rest));
}
#endif

// zlib's CRC-32 value carried over the bytes: large runs by folding where
// the processor has carry-less multiplication, the rest by zlib.
uint32_t Crc32Run(uint32_t crc, const uint8_t* p, uint32_t length)
{
#if defined(__x86_64__)
    if (length >= 256 && HaveClmul()) {
        const uint32_t blocks = length / 64;
        crc = Crc32Clmul(crc, p, blocks);
        p += size_t(blocks) * 64;
        length -= blocks * 64;
    }
#endif
    return uint32_t(crc32_z(crc, p, length));
}

} // namespace

int Crc16Update(uint16_t* state, const void* data, uint32_t length)
{
    if (!state || !data) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t crc = *state;
#if defined(__x86_64__)
    if (length >= 256 && HaveClmul()) {
        const uint32_t blocks = length / 64;
        crc = Crc16Clmul(crc, p, blocks);
        p += size_t(blocks) * 64;
        length -= blocks * 64;
    }
#endif
    *state = Crc16Slices16(crc, p, length);
    return 0;
}

uint16_t Crc16Update(int state, const void* data, uint32_t length)
{
    uint16_t crc = uint16_t(state);
    Crc16Update(&crc, data, length);
    return crc;
}

// The register holds the running standard CRC-32 (zlib's form) in its low
// word at every step, which gives the value the finish must produce.
void Crc32Update(Crc32State* state, const void* data, uint32_t length)
{
    if (!state) return;
    state->reg = Crc32Bytes(uint32_t(state->reg), data, length);
    state->count += length;
}

void Crc32Final(Crc32State* state)
{
    if (state) state->reg &= 0xFFFFFFFFu;
}

uint32_t Crc32Stream(Crc32Source* source, uint32_t length)
{
    if (!source || !source->data) return Crc32Zeros(0, length);
    uint32_t avail = source->size > source->pos ? source->size - source->pos : 0;
    uint32_t take = std::min(length, avail);
    uint32_t crc = Crc32Bytes(0, source->data + source->pos, take);
    crc = Crc32Zeros(crc, length - take);
    source->pos += length;
    return crc;
}

uint32_t Crc32Block(const void* data, uint32_t length)
{
    Crc32Source source{static_cast<const uint8_t*>(data), length, 0};
    return Crc32Stream(&source, length);
}

uint32_t Crc32Stream(const void* data, uint32_t length) { return Crc32Block(data, length); }

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One compression; the last block's working words replace the chaining
// words, which is what the stored password digests were made with.
void Compress(uint32_t h[8], const uint8_t block[64], bool last)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, h, sizeof v);
    for (int i = 0; i < 64; ++i) {
        uint32_t S1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
        uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint32_t t1 = v[7] + S1 + ch + kRound[i] + w[i];
        uint32_t S0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
        uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        uint32_t t2 = S0 + maj;
        v[7] = v[6];
        v[6] = v[5];
        v[5] = v[4];
        v[4] = v[3] + t1;
        v[3] = v[2];
        v[2] = v[1];
        v[1] = v[0];
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) h[i] = last ? v[i] : h[i] + v[i];
}

// Fixed for the whole system: every place that computes or compares a
// password digest uses these three values.
constexpr uint8_t kPasswordFiller = 0x36;
constexpr uint8_t kPasswordMask = 0x5C;
constexpr uint32_t kPasswordPrefix = 48;
static_assert(kPasswordPrefix >= 12 && kPasswordPrefix + 9 <= 64, "the prefix and its padding fill one block");

} // namespace

int Sha256Digest(const void* data, uint32_t length, uint8_t digest[32])
{
    // The state lives on the stack, so digests may run on several threads.
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t h[8];
    std::memcpy(h, kInitial, sizeof h);
    const uint64_t blocks = (uint64_t(length) + 9 + 63) / 64;
    const uint64_t whole = length / 64;
    for (uint64_t b = 0; b < whole; ++b) Compress(h, p + b * 64, b + 1 == blocks);

    // The tail: the remaining bytes, 0x80, zeros and the bit length (MSB
    // first) in one or two blocks.
    uint8_t tail[128] = {};
    uint32_t rest = length % 64;
    if (rest) std::memcpy(tail, p + whole * 64, rest);
    tail[rest] = 0x80;
    uint32_t tailBlocks = uint32_t(blocks - whole);
    uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) tail[tailBlocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (uint32_t b = 0; b < tailBlocks; ++b) Compress(h, tail + b * 64, b + 1 == tailBlocks);

    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[31 - (4 * i + j)] = uint8_t(h[i] >> (24 - 8 * j));
    return 0;
}

int PasswordDigest(const void* password6, uint8_t digest[32])
{
    uint8_t work[64];
    std::memset(work, kPasswordFiller, sizeof work);
    const auto* pw = static_cast<const uint8_t*>(password6);
    for (int i = 0; i < 6; ++i) {
        work[i] = pw[i];
        work[6 + i] = uint8_t(pw[i] ^ kPasswordMask);
    }
    return Sha256Digest(work, kPasswordPrefix, digest);
}

namespace {
int EvpDigest(const EVP_MD* md, const void* data, size_t length, uint8_t* out)
{
    unsigned outLen = 0;
    return EVP_Digest(data ? data : "", data ? length : 0, out, &outLen, md, nullptr) == 1 ? 0 : -1;
}
} // namespace

int Sha256Standard(const void* data, size_t length, uint8_t digest[32])
{
    return EvpDigest(EVP_sha256(), data, length, digest);
}

int Md5Standard(const void* data, size_t length, uint8_t digest[16]) { return EvpDigest(EVP_md5(), data, length, digest); }
