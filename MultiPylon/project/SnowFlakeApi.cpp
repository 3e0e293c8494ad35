#include "SnowFlakeApi.h"

#include "common/platform/AppDir.h"

int SnowFlakeApi::Load()
{
    Unload();
    const std::string path = AppDir() + "/SnowFlake.dll";
    HMODULE module = LoadLibrary(path.c_str());
    if (!module) return -2;
    auto sender = GetProc<SetSenderIDFn>(module, "SetSenderID");
    auto object = GetProc<SetObjectIDFn>(module, "SetObjectID");
    auto id = GetProc<GetIDFn>(module, "GetID");
    if (!sender || !object || !id) {
        FreeLibrary(module);
        return -1;
    }
    m_module = module;
    SetSenderID = sender;
    SetObjectID = object;
    GetID = id;
    return 0;
}

void SnowFlakeApi::Unload()
{
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    SetSenderID = nullptr;
    SetObjectID = nullptr;
    GetID = nullptr;
}
