// Checksums the program stores in and checks against its own files and
// records, and the digest that proves a project password.
//
// The CRC-32 here is the standard one (as zlib computes it: crc32 of
// "123456789" is 0xCBF43926). The block digest and the password digest are
// the program's own: stored project headers hold them, so they stay
// byte-exact and must not be replaced by a standard SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, MSB first, no final XOR) over a block,
// continuing from *state (callers start at 0). Returns 0.
int Crc16Update(uint16_t* state, const void* data, uint32_t length);
// The same, taking and returning the state by value.
uint16_t Crc16Update(int state, const void* data, uint32_t length);

// Incremental CRC-32: zero the state, update any number of times, finish
// once; the result is then the low 32 bits of reg (the high bits are 0).
struct Crc32State {
    uint64_t reg;
    uint64_t count;
};
void Crc32Update(Crc32State* state, const void* data, uint32_t length);
void Crc32Final(Crc32State* state);

// A byte source of the one-call CRC-32: each byte taken advances pos.
struct Crc32Source {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
};
// CRC-32 of the next length bytes of the source. A missing source, and any
// byte asked for beyond its size, counts as a zero byte.
uint32_t Crc32Stream(Crc32Source* source, uint32_t length);
// CRC-32 of a memory block.
uint32_t Crc32Block(const void* data, uint32_t length);
uint32_t Crc32Stream(const void* data, uint32_t length);

// The program's block digest: SHA-256 except that the last block's working
// words replace the chaining words instead of being added to them, and the
// 32 output bytes come last byte first. Returns 0.
int Sha256Digest(const void* data, uint32_t length, uint8_t digest[32]);
// Digest of a 6-byte project password (the first six characters of the
// text in the local code page). Returns 0.
int PasswordDigest(const void* password6, uint8_t digest[32]);

// Standard digests for the places that exchange them with other programs
// (FIPS 180-4 SHA-256, RFC 1321 MD5). 0, or -1 when the library fails.
int Sha256Standard(const void* data, size_t length, uint8_t digest[32]);
int Md5Standard(const void* data, size_t length, uint8_t digest[16]);
