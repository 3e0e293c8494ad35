/*
 * Loads the identifier library from the program folder and publishes its three functions together
 * or not at all.
 */
#include "SnowFlakeApi.h"

#include "common/platform/AppDir.h"
#include "common/ReturnCodes.h"

int SnowFlakeApi::Load()
{
    // Releases an earlier library first, so a repeated Load leaks no handle; if it fails, the
    // object stays unloaded.
    Unload();
    const std::string path = AppDir() + "/SnowFlake.dll";
    HMODULE module = LoadLibrary(path.c_str());
    if (!module) return rcode::project::kModuleNotLoaded;
    auto sender = GetProc<SetSenderIDFn>(module, "SetSenderID");
    auto object = GetProc<SetObjectIDFn>(module, "SetObjectID");
    auto id = GetProc<GetIDFn>(module, "GetID");
    if (!sender || !object || !id) {
        FreeLibrary(module);
        return rcode::kFailed;
    }
    m_module = module;
    SetSenderID = sender;
    SetObjectID = object;
    GetID = id;
    return rcode::kOk;
}

void SnowFlakeApi::Unload()
{
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    SetSenderID = nullptr;
    SetObjectID = nullptr;
    GetID = nullptr;
}
