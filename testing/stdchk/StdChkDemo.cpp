// Standard checksums for the buffer editor: "Sum8" (byte sum, 1 byte),
// "CRC16" (polynomial 0x1021, initial 0, 2 bytes) and "CRC32" (as zlib, 4
// bytes). Results are big-endian. A handle is a heap record of one computation.
#include "DataPane/StdChkApi.h"

#include <zlib.h>

#include <cstring>
#include <mutex>
#include <set>

// Computes checksums piecewise behind integer handles. A caller gets a handle, names the algorithm
// with InitChksum, feeds data in one or more CalcChksum calls, reads the result and gives the
// handle back. A handle is the record's address, accepted only while it is in the set of live
// records. The lock covers that set, not a record's fields, so calls on one handle must follow one
// another.
#define STDCHK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Kind { NONE, SUM8, CRC16, CRC32 };

struct Calc {
    Kind kind = NONE;
    uint64_t value = 0;
};

std::mutex g_lock;
std::set<Calc*> g_live;

Calc* Lookup(uint64_t h)
{
    std::lock_guard<std::mutex> g(g_lock);
    Calc* c = reinterpret_cast<Calc*>(static_cast<uintptr_t>(h));
    // The address is compared, not dereferenced, so a handle that was never issued or is already
    // released gives null.
    return g_live.count(c) ? c : nullptr;
}

uint16_t Crc16(uint16_t crc, const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        // Bytes enter at the top, highest bit first. From crc 0, byte 0x01 gives 0x0100; seven
        // shifts make it 0x8000, and the eighth drops that bit and leaves 0x1021.
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

} // namespace

STDCHK_EXPORT uint64_t GetChksumHandle()
{
    Calc* c = new Calc;
    std::lock_guard<std::mutex> g(g_lock);
    g_live.insert(c);
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(c));
}

#ifdef STDCHK_WITHOUT_PUT
[[maybe_unused]] static
#else
STDCHK_EXPORT
#endif
void PutChksumHandle(uint64_t h)
{
    Calc* c = reinterpret_cast<Calc*>(static_cast<uintptr_t>(h));
    std::lock_guard<std::mutex> g(g_lock);
    // Only a handle still in the set is deleted, so zero or a second release does nothing.
    if (g_live.erase(c)) delete c;
}

STDCHK_EXPORT uint8_t InitChksum(uint64_t h, const char* name)
{
    Calc* c = Lookup(h);
    if (!c || !name) return 0;
    if (!strcmp(name, "Sum8")) c->kind = SUM8;
    else if (!strcmp(name, "CRC16")) c->kind = CRC16;
    else if (!strcmp(name, "CRC32")) c->kind = CRC32;
    else return 0;
    // Restarts the sum, so one handle can serve several computations. An unknown name returned
    // earlier and left kind and value untouched.
    c->value = 0;
    return 1;
}

STDCHK_EXPORT uint8_t CalcChksum(uint64_t h, const uint8_t* data, uint32_t length)
{
    Calc* c = Lookup(h);
    if (!c || c->kind == NONE || (!data && length)) return 0;
    switch (c->kind) {
    case SUM8:
        for (uint32_t i = 0; i < length; ++i) c->value = (c->value + data[i]) & 0xFF;
        break;
    case CRC16: c->value = Crc16(uint16_t(c->value), data, length); break;
    // zlib does the initial and final inversion itself, so the last result can be passed back to
    // continue.
    case CRC32: c->value = crc32(uLong(c->value), data, length); break;
    default: return 0;
    }
    return 1;
}

STDCHK_EXPORT uint8_t GetChksum(uint64_t h, uint8_t* result, uint32_t size)
{
    Calc* c = Lookup(h);
    const uint32_t need = c ? (c->kind == SUM8 ? 1 : c->kind == CRC16 ? 2 : c->kind == CRC32 ? 4 : 0) : 0;
    if (!need || !result || size < need) return 0;
    memset(result, 0, size);
    // Right-aligned in the zeroed buffer: a CRC16 of 0x1234 with size 4 gives 00 00 12 34.
    for (uint32_t i = 0; i < need; ++i) result[size - 1 - i] = uint8_t(c->value >> (8 * i));
    return 1;
}
