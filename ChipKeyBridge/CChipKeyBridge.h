// The chip-key bridge's state: one SDK object while started, and the last
// key delivered for each programmer and slot, kept for the burn report of
// that chip. The caller serialises all calls. The SDK object comes from a
// factory (the SDK library's C factory in the shipped library, a double in
// the tests).
#pragma once

#include "common/abi/ISecurityChipKeySdk.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CChipKeyBridge {
public:
    using Factory = std::function<ISecurityChipKeySdk*()>;

    CChipKeyBridge(Factory factory, std::string configPath);
    ~CChipKeyBridge();
    CChipKeyBridge(const CChipKeyBridge&) = delete;
    CChipKeyBridge& operator=(const CChipKeyBridge&) = delete;

    int Init();
    int GetEncryptKeyCount(const char* token, unsigned int* count);
    int GetSyncChipEncryptKey(const char* deviceId, int slot, const char* token, const unsigned char* uid,
                              unsigned int uidLength, const unsigned char* random, unsigned int randomLength,
                              unsigned char* key, unsigned int* keyLength);
    int ReportKeyBurnResult(const char* deviceId, int slot, const char* token, int result);
    int GetLastErrorCode();
    int ReleaseSdk();

private:
    void Drop();

    Factory m_factory;
    std::string m_configPath;
    std::unique_ptr<ISecurityChipKeySdk> m_sdk;
    bool m_initialised = false;
    std::map<std::string, std::map<int, std::vector<unsigned char>>> m_keys;
};
