// A stand-in for the security-chip key SDK VRNSdk: starts only with its
// configuration file present, keeps a count of keys left, hands out keys
// made from the token, unique ID and random value, and keeps every burn
// report. Tests script it through the VRNFake_ exports.
#include "FakeKitControl.h"
#include "common/abi/ISecurityChipKeySdk.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Key handling is split between each SDK object, which holds its own started flag and last error,
// and one process-wide state that the scripting exports change under a lock. Init has to succeed
// before keys, counts or burn reports are served. A key request is counted, checked against the
// scripted refusal and the stock, then answered with a heap buffer that goes back through
// FreeChipEncryptKey.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct State {
    unsigned keyLength = 16;
    std::string reports;
    int outstanding = 0;
    unsigned issued = 0;
    unsigned stock = 1000;     // keys the service holds at the start
    unsigned refuseCall = 0;   // this key call (counted from 1) fails; 0 none
    unsigned calls = 0;
};
std::mutex g_mx;
State& S()
{
    // Built on first use and shared by every SDK object; callers hold g_mx while they touch it.
    static State state;
    return state;
}

class FakeSdk : public ISecurityChipKeySdk {
public:
    int Init(const char* configPath) override
    {
        // Opening the file is the whole test: its content is never read.
        FILE* f = configPath ? std::fopen(configPath, "rb") : nullptr;
        if (!f) {
            m_last = 1001;
            return 1;
        }
        std::fclose(f);
        m_started = true;
        return 0;
    }
    int UnInit() override
    {
        m_started = false;
        return 0;
    }
    int GetEncryptKeyCount(const char* token, unsigned int& count) override
    {
        if (!m_started || !token) return 2;
        std::lock_guard<std::mutex> l(g_mx);
        // Stock may be scripted below what was already issued: stock 3 with 5 issued gives 0
        // instead of wrapping around.
        count = S().stock > S().issued ? S().stock - S().issued : 0;
        return 0;
    }
    int GetSyncChipEncryptKey(int, const char* token, const unsigned char* uid, unsigned int uidLength,
                              const unsigned char* random, unsigned int randomLength, unsigned char** key,
                              unsigned int& keyLength) override
    {
        if (!m_started || !token || !key) {
            m_last = 1002;
            return 2;
        }
        {
            std::lock_guard<std::mutex> l(g_mx);
            // The call is counted before the comparison, so refused calls count too, and 0 matches
            // no call. With refuseCall 2 the first request succeeds, the second returns 5 and the
            // third succeeds again.
            if (++S().calls == S().refuseCall || S().issued >= S().stock) {
                m_last = 3005;
                return 5;
            }
        }
        std::vector<uint8_t> in(token, token + std::strlen(token));
        if (uid) in.insert(in.end(), uid, uid + uidLength);
        if (random) in.insert(in.end(), random, random + randomLength);
        uint8_t d[SHA256_DIGEST_LENGTH];
        SHA256(in.data(), in.size(), d);
        std::lock_guard<std::mutex> l(g_mx);
        // A length of 0 still allocates one byte, so the caller gets a pointer to give back.
        const unsigned n = S().keyLength;
        *key = new unsigned char[n ? n : 1];
        // Keys longer than the 32-byte digest repeat it: in a 40-byte key, bytes 32 to 39 equal
        // bytes 0 to 7.
        for (unsigned i = 0; i < n; ++i) (*key)[i] = d[i % sizeof d];
        keyLength = n;
        ++S().outstanding;
        ++S().issued;
        return 0;
    }
    void FreeChipEncryptKey(unsigned char** key) override
    {
        if (!key || !*key) return;
        delete[] *key;
        *key = nullptr;
        std::lock_guard<std::mutex> l(g_mx);
        // Only the outstanding count drops; issued stays, so giving a key back does not refill the
        // stock.
        --S().outstanding;
    }
    int ReportKeyBurnResult(const char* token, const unsigned char* key, unsigned int keyLength, int result) override
    {
        if (!m_started) return 2;
        static const char* kHex = "0123456789ABCDEF";
        std::string hex;
        for (unsigned i = 0; i < keyLength; ++i) {
            hex.push_back(kHex[key[i] >> 4]);
            hex.push_back(kHex[key[i] & 15]);
        }
        std::lock_guard<std::mutex> l(g_mx);
        S().reports += std::string(token ? token : "") + " " + hex + " " + std::to_string(result) + "\n";
        return 0;
    }
    int GetLastErrorCode() override { return m_last; }

private:
    bool m_started = false;
    int m_last = 0;
};

} // namespace

EXPORT ISecurityChipKeySdk* VRNSdk_CreateSecurityChipKey(void) { return new FakeSdk(); }

EXPORT void VRNFake_Reset()
{
    std::lock_guard<std::mutex> l(g_mx);
    S() = State();
}

EXPORT void VRNFake_SetKeyLength(unsigned length)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().keyLength = length;
}

EXPORT void VRNFake_SetStock(unsigned keys)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().stock = keys;
}

EXPORT void VRNFake_RefuseCall(unsigned call)
{
    std::lock_guard<std::mutex> l(g_mx);
    S().refuseCall = call;
    // Counting restarts here, so the number is relative to this call: 1 refuses the very next
    // request.
    S().calls = 0;
}

EXPORT int VRNFake_Reports(char* out, int size)
{
    std::lock_guard<std::mutex> l(g_mx);
    if (out && size > 0) std::snprintf(out, size_t(size), "%s", S().reports.c_str());
    // The full length is returned even if the copy was cut short, so a caller can ask with a null
    // buffer first and then pass that size plus one.
    return int(S().reports.size());
}

EXPORT int VRNFake_Outstanding()
{
    std::lock_guard<std::mutex> l(g_mx);
    return S().outstanding;
}
