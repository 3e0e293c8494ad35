// A stand-in for the secure-provisioning kit xpb_client_api: to-be-signed
// data and device certificates made locally (each certificate with its own
// serial number at bytes 72 to 81 and its SHA-256 text), a CA chain of three
// hex texts, programming records kept in memory. Tests script refusals and
// damaged answers through the XpbFake_ exports.
#include "FakeKitControl.h"
#include "common/abi/XpbClientApi.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The kit answers from one locked, process-wide state that the XpbFake_ exports script. Chain
// texts, signing data and certificates are stored in that state before their addresses go out, so
// the caller borrows them and frees nothing. Signing data and certificate bytes derive from
// SHA-256 over the caller's input and unique ID, while a running counter keeps certificates apart.
// Checksums are lower-case hex, the form verifySHA256 compares with.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string Hex(const uint8_t* bytes, size_t n, bool lower)
{
    static const char* kUpper = "0123456789ABCDEF";
    static const char* kLower = "0123456789abcdef";
    const char* digits = lower ? kLower : kUpper;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string Sha256Text(const void* data, size_t n)
{
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(static_cast<const uint8_t*>(data), n, d);
    return Hex(d, sizeof d, true);
}

const char* kDefaultChain =
    "[\"308201A01111111111111111111111111111111111111111\",\"3082ABCD x 99\",\"ABC\"]";

struct State {
    std::string chain = kDefaultChain;
    // Hashes the constant rather than the chain member, so it does not depend on the order of the
    // members.
    std::string checksum = Sha256Text(kDefaultChain, std::strlen(kDefaultChain));
    std::set<std::string> refused;
    uint32_t certLength = 120;
    bool tamper = false;
    int connect = 0;
    uint64_t serial = 0;
    std::string records;
    // Everything handed out stays alive while the kit is loaded.
    std::deque<std::vector<uint8_t>> blocks;
    // A deque, because adding at its end leaves existing elements where they are; in a vector,
    // growth would move short strings and break pointers already handed out.
    std::deque<std::string> texts;
    std::string handler[3];
};

std::mutex g_mx;
State& S()
{
    static State state;
    return state;
}

} // namespace

EXPORT void getSDKVersion(char* version)
{
    // The caller's buffer must hold at least 128 bytes, as no size is passed.
    if (version) std::snprintf(version, 128, "%s", "XPB-FAKE 1.0");
}

EXPORT void setHandlerInfo(const char* a, const char* b, const char* c)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().handler[0] = a ? a : "";
    S().handler[1] = b ? b : "";
    S().handler[2] = c ? c : "";
}

EXPORT int secureConnectInit(int, int)
{
    std::lock_guard<std::mutex> l(g_mx);
    return S().connect;
}

EXPORT int getCACertChain(int format, char** chain, char** checksum)
{
    if (format != 1 || !chain || !checksum) return -1;
    std::lock_guard<std::mutex> l(g_mx);
    // A fresh copy is stored for each call, so scripting another chain later does not change a
    // text already handed out.
    S().texts.push_back(S().chain);
    *chain = S().texts.back().data();
    S().texts.push_back(S().checksum);
    *checksum = S().texts.back().data();
    return 0;
}

EXPORT int verifySHA256(char** data, unsigned length, char** checksum)
{
    if (!data || !*data || !checksum || !*checksum) return -1;
    // The comparison is exact, so a checksum in upper-case hex gives -2.
    return Sha256Text(*data, length) == *checksum ? 0 : -2;
}

EXPORT int writeProgrammingRecord(int result, const char* siteSN, const char* socket)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().records += std::string(siteSN ? siteSN : "") + " " + (socket ? socket : "") + " " +
                   std::to_string(result) + "\n";
    return 0;
}

EXPORT int getTBSData(const uint8_t* key, uint32_t keyLength, const char* uid, uint8_t** tbs, uint32_t* tbsLength)
{
    if (!tbs || !tbsLength || !uid) return -1;
    std::lock_guard<std::mutex> l(g_mx);
    // Refusal matches the whole unique ID text and applies here only; a certificate request for
    // the same ID is still answered.
    if (S().refused.count(uid)) return -3;
    std::vector<uint8_t> in(key, key + keyLength);
    // Key and ID are hashed together, so the same pair gives the same 32 bytes each time.
    in.insert(in.end(), uid, uid + std::strlen(uid));
    std::vector<uint8_t> out(SHA256_DIGEST_LENGTH);
    SHA256(in.data(), in.size(), out.data());
    S().blocks.push_back(std::move(out));
    *tbs = S().blocks.back().data();
    *tbsLength = uint32_t(S().blocks.back().size());
    return 0;
}

#ifndef FAKE_NO_CSR
// Defining FAKE_NO_CSR leaves this export out, so a lookup of its name in the library finds
// nothing.
EXPORT int getDeviceCertViaCSR(uint32_t format, const uint8_t* csr, uint32_t csrLength, const char* uid,
                               uint8_t** cert, uint32_t* certLength, char** checksum)
{
    if (!cert || !certLength || !checksum || !uid || !*uid) return -1;
    std::lock_guard<std::mutex> l(g_mx);
    State& s = S();
    std::vector<uint8_t> c(s.certLength, 0);
    uint8_t seed[SHA256_DIGEST_LENGTH];
    std::vector<uint8_t> in(csr, csr + csrLength);
    in.insert(in.end(), uid, uid + std::strlen(uid));
    SHA256(in.data(), in.size(), seed);
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(seed[i % sizeof seed] ^ uint8_t(format));
    // A DER sequence header with a two-byte length, high byte first, that excludes the header
    // itself: 120 bytes in all give 116, written as 30 82 00 74.
    if (c.size() >= 4) {
        c[0] = 0x30;
        c[1] = 0x82;
        c[2] = uint8_t((c.size() - 4) >> 8);
        c[3] = uint8_t(c.size() - 4);
    }
    // Serial number at bytes 72..81: 0x5E then the kit's counter.
    const uint64_t serial = ++s.serial;
    if (c.size() >= 82) {
        c[72] = 0x5E;
        // Written from the end, lowest byte first: serial 258 puts 2 in byte 81 and 1 in byte 80.
        // The counter has eight bytes, so byte 73, the ninth, is set to 0. Certificates under 82
        // bytes carry no serial number, though the counter still advances.
        for (int b = 0; b < 9; ++b) c[size_t(81 - b)] = b < 8 ? uint8_t(serial >> (8 * b)) : 0;
    }
    s.texts.push_back(Sha256Text(c.data(), c.size()));
    *checksum = s.texts.back().data();
    // Damage comes after the checksum was taken; flipping the last byte makes verifySHA256 return
    // -2 for this pair.
    if (s.tamper && !c.empty()) c.back() ^= 0xFF;
    s.blocks.push_back(std::move(c));
    *cert = s.blocks.back().data();
    *certLength = uint32_t(s.blocks.back().size());
    return 0;
}
#endif

EXPORT void XpbFake_Reset()
{
    std::lock_guard<std::mutex> l(g_mx);
    // This also drops the stored blocks and texts, so pointers obtained before a reset must not be
    // used after it. Serial numbers start again at 1.
    S() = State();
}

EXPORT void XpbFake_SetChain(const char* json)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().chain = json ? json : "";
    // The checksum is recomputed here, so a deliberately wrong one has to be set after the chain,
    // not before.
    S().checksum = Sha256Text(S().chain.data(), S().chain.size());
}

EXPORT void XpbFake_SetChainChecksum(const char* checksum)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().checksum = checksum ? checksum : "";
}

EXPORT void XpbFake_RefuseUid(const char* uid)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().refused.insert(uid ? uid : "");
}

EXPORT void XpbFake_SetCertLength(uint32_t length)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().certLength = length;
}

EXPORT void XpbFake_TamperCert(int on)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().tamper = on != 0;
}

EXPORT void XpbFake_SetConnectResult(int result)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().connect = result;
}

EXPORT int XpbFake_Records(char* out, int size)
{
    std::lock_guard<std::mutex> l(g_mx);
    if (out && size > 0) std::snprintf(out, size_t(size), "%s", S().records.c_str());
    // Returns the full length, which tells the caller when its buffer was too small.
    return int(S().records.size());
}
