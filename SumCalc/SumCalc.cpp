// Standard checksums over a caller's data object: byte sum, 16-bit word sum,
// CRC-16 (0x1021) and CRC-32 (0x04C11DB7), each fed in 1 MB blocks through
// one working area, plus pass-throughs to the objects of the context.
#include "SumCalcApi.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <type_traits>

#define SC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kAreaSize = 1048576;

// One working area for every call: a checksum over any range allocates
// nothing. The lock admits one checksum at a time, as the area requires.
uint8_t g_area[kAreaSize];
std::mutex g_areaLock;

constexpr uint8_t Reflect8(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= uint8_t(0x80u >> i);
    return r;
}

constexpr uint32_t Reflect32(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (1u << i)) r |= 0x80000000u >> i;
    return r;
}

struct Tables {
    std::array<uint16_t, 256> crc16{};
    std::array<uint32_t, 256> crc32{};    // most significant bit first
    std::array<uint32_t, 256> crc32r{};   // the same table in the reflected domain
    std::array<uint8_t, 256> rev8{};
    constexpr Tables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c16 = i << 8;
            uint32_t c32 = i << 24;
            for (int k = 0; k < 8; ++k) {
                c16 = (c16 & 0x8000) ? (c16 << 1) ^ 0x1021 : c16 << 1;
                c32 = (c32 & 0x80000000u) ? (c32 << 1) ^ 0x04C11DB7u : c32 << 1;
            }
            crc16[i] = uint16_t(c16);
            crc32[i] = c32;
            rev8[i] = Reflect8(uint8_t(i));
        }
        for (uint32_t i = 0; i < 256; ++i) crc32r[i] = Reflect32(crc32[Reflect8(uint8_t(i))]);
    }
};
constexpr Tables T;

// One step of the CRC-32 register exactly as callers see it: the register
// is 64 bits wide and keeps the bits shifted out above the low 32.
inline uint64_t Crc32Step(uint64_t v, uint8_t b)
{
    return ((v << 8) | T.rev8[b]) ^ T.crc32[(v >> 24) & 0xFF];
}

// Feeds n bytes into the register (no counter). The register shifts in
// bit-reversed bytes most significant bit first, which is the reflected
// CRC-32 in mirror image, with the message "augmented" by the register.
// In the reflected domain the state after a message M1 followed by four
// bytes M2 is the plain (non-augmented) CRC register of M1, started from the
// old state advanced by four zero bytes, XOR M2 read little-endian. That
// lets zlib do the bulk; the last four bytes go step by step so that the
// bits above the low 32 come out exactly.
void Crc32Segment(uint64_t& v, const uint8_t* p, size_t n)
{
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) v = Crc32Step(v, p[i]);
        return;
    }
    size_t m = n - 8;
    uint32_t r = Reflect32(uint32_t(v));
    for (int i = 0; i < 4; ++i) r = (r >> 8) ^ T.crc32r[r & 0xFF];
    r = ~uint32_t(crc32_z(~r & 0xFFFFFFFFu, p, m));
    uint32_t tail;
    memcpy(&tail, p + m, 4);
    static_assert(std::endian::native == std::endian::little);
    r ^= tail;
    v = Reflect32(r);
    for (size_t i = m + 4; i < n; ++i) v = Crc32Step(v, p[i]);
}

// The step of the byte counter: when it becomes exactly 4 the low 32 bits
// of the register are inverted (the initial all-ones of the CRC).
void Crc32Feed(uint64_t& v, uint32_t& counter, const uint8_t* p, size_t n)
{
    uint32_t untilFour = 4u - counter;
    if (untilFour != 0 && untilFour <= n) {
        Crc32Segment(v, p, untilFour);
        v ^= 0xFFFFFFFFull;
        Crc32Segment(v, p + untilFour, n - untilFour);
    } else {
        Crc32Segment(v, p, n);
    }
    counter += uint32_t(n);
}

// Reads the range block by block into the working area and hands each
// block's bytes (no more than the count left) to process.
template <typename Fn>
void ForEachBlock(Std_Checksum_Ctx* ctx, uint32_t start, uint32_t count, uint32_t progress, Fn process)
{
    uint64_t done = 0;
    while (done < count) {
        if (progress == 1 && ctx->output) ctx->output->SetProgPos(int32_t(uint32_t(done)));
        uint64_t address = uint32_t(start + uint32_t(done));
        ctx->data->Read(address, g_area, kAreaSize);
        uint32_t n = uint32_t(std::min<uint64_t>(kAreaSize, count - done));
        process(g_area, n);
        done += n;
    }
}

} // namespace

SC_EXPORT uint64_t Std_Checksum_Cal(Std_Checksum_Ctx* ctx, uint32_t start, uint32_t count, uint64_t init,
                                    uint32_t mask, uint32_t* byteCounter, uint32_t progress)
{
    if (!ctx) return 0;
    const uint32_t kind = ctx->kind;
    if (kind < STDCHK_BYTE_SUM || kind > STDCHK_CRC32) return 0;
    if (count == 0 || !ctx->data) return init;

    std::lock_guard<std::mutex> guard(g_areaLock);
    uint64_t v = init;
    const uint8_t m8 = uint8_t(mask);
    switch (kind) {
    case STDCHK_BYTE_SUM:
        ForEachBlock(ctx, start, count, progress, [&](const uint8_t* p, uint32_t n) {
            uint64_t s = 0;
            for (uint32_t i = 0; i < n; ++i) s += uint8_t(p[i] & m8);
            v += s;
        });
        break;
    case STDCHK_WORD_SUM: {
        const uint16_t m16 = uint16_t(mask);
        ForEachBlock(ctx, start, count, progress, [&](const uint8_t* p, uint32_t n) {
            uint64_t s = 0;
            uint32_t i = 0;
            for (; i + 1 < n; i += 2) s += uint16_t((p[i] | (p[i + 1] << 8)) & m16);
            if (i < n) s += uint16_t(p[i] & m16);
            v += s;
        });
        break;
    }
    case STDCHK_CRC16:
        ForEachBlock(ctx, start, count, progress, [&](const uint8_t* p, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) v = (v << 8) ^ T.crc16[(uint8_t(p[i] & m8) ^ (v >> 8)) & 0xFF];
        });
        break;
    case STDCHK_CRC32: {
        uint32_t localCounter = 0;
        uint32_t& counter = byteCounter ? *byteCounter : localCounter;
        if (progress == 1 && ctx->output) ctx->output->SetProgPos(0);
        ForEachBlock(ctx, start, count, progress, [&](uint8_t* p, uint32_t n) {
            if (m8 != 0xFF)
                for (uint32_t i = 0; i < n; ++i) p[i] &= m8;
            Crc32Feed(v, counter, p, n);
        });
        break;
    }
    }
    return v;
}

SC_EXPORT uint32_t Std_VFCRC16_Checksum_Cal(Std_Checksum_Ctx* ctx, uint32_t start, uint32_t count, uint32_t init,
                                            uint32_t /*unused1*/, uint32_t /*unused2*/, uint32_t progress)
{
    if (!ctx) return init;
    uint32_t r = init;
    if (count != 0 && ctx->data) {
        std::lock_guard<std::mutex> guard(g_areaLock);
        ForEachBlock(ctx, start, count, progress, [&](const uint8_t* p, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) r = (r << 8) ^ T.crc16[(p[i] ^ (r >> 8)) & 0xFF];
        });
    }
    ctx->crc16 = r & 0xFFFF;
    ctx->crc16High = 0;
    return r;
}

SC_EXPORT uint32_t Get_CRC32sum(uint32_t reg, uint32_t* byteCounter)
{
    uint32_t localCounter = 0;
    uint32_t& counter = byteCounter ? *byteCounter : localCounter;
    for (int i = 0; i < 4; ++i) {
        reg = (reg << 8) ^ T.crc32[reg >> 24];
        if (++counter == 4) reg = ~reg;
    }
    return ~Reflect32(reg);
}

SC_EXPORT int PrintLog(Std_Checksum_Ctx* ctx, uint32_t level, const char* text)
{
    if (!ctx || !ctx->output) return 0;
    switch (level) {
    case 0: return ctx->output->Info(text);
    case 1: return ctx->output->Warning(text);
    case 2: return ctx->output->Error(text);
    default: return 0;
    }
}

SC_EXPORT uint64_t ReadBuffer(Std_Checksum_Ctx* ctx, uint64_t address, void* target, int32_t length)
{
    if (!ctx || !ctx->data || length < 0) return 0;
    return ctx->data->Read(address, target, uint64_t(length));
}

SC_EXPORT uint64_t WriteBuffer(Std_Checksum_Ctx* ctx, uint64_t address, const void* source, int32_t length)
{
    if (!ctx || !ctx->data || length < 0) return 0;
    return ctx->data->Write(address, source, uint64_t(length));
}

SC_EXPORT uint64_t GetBufferSize(Std_Checksum_Ctx* ctx)
{
    return ctx && ctx->data ? ctx->data->GetSize() : 0;
}

SC_EXPORT int SetProgress(Std_Checksum_Ctx* ctx, uint32_t value)
{
    return ctx && ctx->output ? ctx->output->SetProgress(int32_t(value)) : 0;
}

SC_EXPORT int SetProgPos(Std_Checksum_Ctx* ctx, uint32_t value)
{
    return ctx && ctx->output ? ctx->output->SetProgPos(int32_t(value)) : 0;
}

static_assert(std::is_same_v<decltype(&Std_Checksum_Cal), PFN_Std_Checksum_Cal>);
static_assert(std::is_same_v<decltype(&Std_VFCRC16_Checksum_Cal), PFN_Std_VFCRC16_Checksum_Cal>);
static_assert(std::is_same_v<decltype(&Get_CRC32sum), PFN_Get_CRC32sum>);
static_assert(std::is_same_v<decltype(&PrintLog), PFN_SumPrintLog>);
static_assert(std::is_same_v<decltype(&ReadBuffer), PFN_SumReadBuffer>);
static_assert(std::is_same_v<decltype(&WriteBuffer), PFN_SumWriteBuffer>);
static_assert(std::is_same_v<decltype(&GetBufferSize), PFN_GetBufferSize>);
static_assert(std::is_same_v<decltype(&SetProgress), PFN_SumSetProgress>);
static_assert(std::is_same_v<decltype(&SetProgPos), PFN_SumSetProgPos>);
