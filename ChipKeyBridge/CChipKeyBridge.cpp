/*
 * Forwards key requests to the SDK object and keeps a copy of the last accepted key for each
 * device id and slot, so that a burn report can send that key back without the caller passing it
 * again. Init must succeed first; until then the calls that need the SDK answer with a code of the
 * bridge's own. Drop ends the SDK object but not the cached keys, which therefore outlive a
 * release or a second Init.
 */
#include "CChipKeyBridge.h"

#include "common/abi/ChipKeyBridgeApi.h"

#include <cstring>
#include <new>

namespace {
// SDK results are passed on unchanged through the same return value as these codes.
constexpr int kNotInitialised = -2;
constexpr int kNoSdk = -3;
constexpr int kIdMissing = -4;
constexpr int kIdEmpty = -5;
constexpr int kNoDevice = -6;
constexpr int kNoSlot = -7;
constexpr int kEmptyKey = -8;
constexpr int kNoMemory = -9;
constexpr int kKeyTooLong = -10;
} // namespace

CChipKeyBridge::CChipKeyBridge(Factory factory, std::string configPath)
    : m_factory(std::move(factory)), m_configPath(std::move(configPath))
{
}

CChipKeyBridge::~CChipKeyBridge()
{
    Drop();
    m_keys.clear();
}

void CChipKeyBridge::Drop()
{
    // UnInit is paired only with an Init that returned 0.
    if (m_sdk && m_initialised) m_sdk->UnInit();
    m_sdk.reset();
    m_initialised = false;
}

int CChipKeyBridge::Init()
{
    // A second Init is a restart: the old object is gone before the factory makes the next.
    Drop();
    m_sdk.reset(m_factory ? m_factory() : nullptr);
    if (!m_sdk) return -1;
    if (m_sdk->Init(m_configPath.c_str()) == 0) {
        m_initialised = true;
        return 0;
    }
    m_sdk->GetLastErrorCode();
    m_sdk.reset();
    m_initialised = false;
    return -1;
}

int CChipKeyBridge::GetEncryptKeyCount(const char* token, unsigned int* count)
{
    if (!m_initialised) return kNotInitialised;
    if (!m_sdk) return kNoSdk;
    unsigned int n = 0;
    const int rc = m_sdk->GetEncryptKeyCount(token, n);
    // Written even when rc is an error; it is then 0 unless the SDK changed n.
    if (count) *count = n;
    return rc;
}

int CChipKeyBridge::GetSyncChipEncryptKey(const char* deviceId, int slot, const char* token,
                                          const unsigned char* uid, unsigned int uidLength,
                                          const unsigned char* random, unsigned int randomLength,
                                          unsigned char* key, unsigned int* keyLength)
{
    if (!m_initialised) return kNotInitialised;
    if (!m_sdk) return kNoSdk;
    unsigned char* delivered = nullptr;
    unsigned int length = 0;
    int rc = m_sdk->GetSyncChipEncryptKey(0, token, uid, uidLength, random, randomLength, &delivered, length);
    if (rc == 0) {
        // The caller's buffer holds CHIPKEY_KEY_SIZE bytes: a longer key
        // is refused whole and never cached.
        if (length > CHIPKEY_KEY_SIZE || (length && !delivered) || !key || !keyLength) {
            rc = kKeyTooLong;
        } else {
            *keyLength = length;
            // Replaces the slot's earlier key. A key of length 0 leaves an empty entry, so a later
            // report returns -8 instead of -7.
            m_keys[deviceId ? deviceId : ""][slot].assign(delivered, delivered + length);
            if (length) std::memcpy(key, delivered, length);
        }
    }
    // The SDK owns this buffer, so it goes back for a refused key too.
    if (delivered) m_sdk->FreeChipEncryptKey(&delivered);
    return rc;
}

int CChipKeyBridge::ReportKeyBurnResult(const char* deviceId, int slot, const char* token, int result)
{
    if (!m_initialised) return kNotInitialised;
    if (!m_sdk) return kNoSdk;
    if (!deviceId) return kIdMissing;
    if (!*deviceId) return kIdEmpty;
    auto device = m_keys.find(deviceId);
    if (device == m_keys.end()) return kNoDevice;
    auto cached = device->second.find(slot);
    if (cached == device->second.end()) return kNoSlot;
    if (cached->second.empty()) return kEmptyKey;
    std::vector<unsigned char> copy;
    try {
        copy = cached->second;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return m_sdk->ReportKeyBurnResult(token, copy.data(), unsigned(copy.size()), result);
}

int CChipKeyBridge::GetLastErrorCode()
{
    if (!m_initialised || !m_sdk) return -1;
    return m_sdk->GetLastErrorCode();
}

int CChipKeyBridge::ReleaseSdk()
{
    // 1 means an object was dropped, 0 that there was none.
    if (!m_sdk) return 0;
    Drop();
    return 1;
}
