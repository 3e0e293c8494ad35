// The outside identifier generator "SnowFlake.dll" of the program folder:
// loaded once with the project object; without it projects simply get no
// load identifier.
#pragma once

#include "common/platform/DynLib.h"

#include <cstdint>

class SnowFlakeApi {
public:
    using SetSenderIDFn = void (*)(uint32_t);
    using SetObjectIDFn = void (*)(uint32_t);
    using GetIDFn = uint64_t (*)();

    SnowFlakeApi() = default;
    ~SnowFlakeApi() { Unload(); }
    SnowFlakeApi(const SnowFlakeApi&) = delete;
    SnowFlakeApi& operator=(const SnowFlakeApi&) = delete;

    // 0 loaded; -2 library missing; -1 an entry point missing (nothing kept).
    int Load();
    void Unload();
    bool IsLoaded() const { return m_module && GetID; }

    HMODULE m_module = nullptr;
    SetSenderIDFn SetSenderID = nullptr;
    SetObjectIDFn SetObjectID = nullptr;
    GetIDFn GetID = nullptr;
};
