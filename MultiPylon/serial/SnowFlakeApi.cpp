/*
 * Loads the ID library and binds its entry points, or drops both together.
 */
#include "SnowFlakeApi.h"

#include "common/platform/AppDir.h"

int SnowFlakeApi::Load()
{
    // A repeated Load thus releases the earlier module and leaves no pointer into it.
    Free();
    const std::string path = AppDir() + "/SnowFlake.dll";
    m_module = LoadLibrary(path.c_str());
    if (!m_module) return -2;
    SetSenderID = GetProc<SetSenderIDFn>(m_module, "_Z11SetSenderIDj");
    SetObjectID = GetProc<SetObjectIDFn>(m_module, "_Z11SetObjectIDj");
    GetID = GetProc<GetIDFn>(m_module, "_Z5GetIDv");
    return SetSenderID && SetObjectID && GetID ? 0 : -1;
}

void SnowFlakeApi::Free()
{
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    SetSenderID = nullptr;
    SetObjectID = nullptr;
    GetID = nullptr;
}
