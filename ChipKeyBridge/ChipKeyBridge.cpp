// The six exports of the chip-key bridge over the one bridge object of the
// process. The SDK library "VRNSdk.so" and its configuration
// "vrn_sdk_config.json" are looked for beside this library; the SDK library
// is bound at the first start-up and freed when this library is unloaded.
#include "CChipKeyBridge.h"

#include "common/abi/ChipKeyBridgeApi.h"

#include <dlfcn.h>

#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string OwnFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return ".";
    std::string path(info.dli_fname);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

struct SdkLibrary {
    void* handle = nullptr;
    ~SdkLibrary()
    {
        if (handle) dlclose(handle);
    }
};

// Declared before the bridge, so the bridge (and its SDK object) goes
// first and the SDK library after it.
SdkLibrary g_library;

ISecurityChipKeySdk* MakeSdk()
{
    if (!g_library.handle) g_library.handle = dlopen((OwnFolder() + "/VRNSdk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_library.handle) return nullptr;
    auto create = reinterpret_cast<CreateSecurityChipKeyFn>(dlsym(g_library.handle, "VRNSdk_CreateSecurityChipKey"));
    return create ? create() : nullptr;
}

CChipKeyBridge& Bridge()
{
    static CChipKeyBridge bridge(&MakeSdk, OwnFolder() + "/vrn_sdk_config.json");
    return bridge;
}

} // namespace

EXPORT int ChipKeyBridge_Init(int) { return Bridge().Init(); }

EXPORT int ChipKeyBridge_GetEncryptKeyCount(const char* token, unsigned int* count)
{
    return Bridge().GetEncryptKeyCount(token, count);
}

EXPORT int ChipKeyBridge_GetSyncChipEncryptKey(const char* deviceId, int slot, const char* token,
                                               const unsigned char* uid, unsigned int uidLength,
                                               const unsigned char* random, unsigned int randomLength,
                                               unsigned char* key, unsigned int* keyLength)
{
    return Bridge().GetSyncChipEncryptKey(deviceId, slot, token, uid, uidLength, random, randomLength, key, keyLength);
}

EXPORT int ChipKeyBridge_ReportKeyBurnResult(const char* deviceId, int slot, const char* token, int result)
{
    return Bridge().ReportKeyBurnResult(deviceId, slot, token, result);
}

EXPORT int ChipKeyBridge_GetLastErrorCode(void) { return Bridge().GetLastErrorCode(); }

EXPORT int ChipKeyBridge_ReleaseSdk(void) { return Bridge().ReleaseSdk(); }
