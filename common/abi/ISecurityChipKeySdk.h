// The security-chip key SDK as ChipKeyBridge uses it: one object per
// process, made by the SDK library's C factory. Results are the SDK's own
// codes, 0 success; keys the SDK hands out go back to it through
// FreeChipEncryptKey.
#pragma once

class ISecurityChipKeySdk {
public:
    virtual ~ISecurityChipKeySdk() = default;
    virtual int Init(const char* configPath) = 0;
    virtual int UnInit() = 0;
    virtual int GetEncryptKeyCount(const char* token, unsigned int& count) = 0;
    virtual int GetSyncChipEncryptKey(int mode, const char* token, const unsigned char* uid, unsigned int uidLength,
                                      const unsigned char* random, unsigned int randomLength, unsigned char** key,
                                      unsigned int& keyLength) = 0;
    virtual void FreeChipEncryptKey(unsigned char** key) = 0;
    virtual int ReportKeyBurnResult(const char* token, const unsigned char* key, unsigned int keyLength,
                                    int result) = 0;
    virtual int GetLastErrorCode() = 0;
};

// The SDK library's factory ("VRNSdk.so" beside the bridge): a new SDK
// object, or null when none can be made. Delete it through the interface.
extern "C" {
typedef ISecurityChipKeySdk* (*CreateSecurityChipKeyFn)(void);
ISecurityChipKeySdk* VRNSdk_CreateSecurityChipKey(void);
}
