// The unique-ID library "SnowFlake.dll" of the program folder, which gives
// every site job its 64-bit identifier. It exports three plain C++
// functions, bound by their decorated names.
#pragma once

#include "common/platform/DynLib.h"

#include <cstdint>

class SnowFlakeApi {
public:
    using SetSenderIDFn = void (*)(unsigned int);
    using SetObjectIDFn = void (*)(unsigned int);
    using GetIDFn = uint64_t (*)();

    SnowFlakeApi() = default;
    ~SnowFlakeApi() { Free(); }
    SnowFlakeApi(const SnowFlakeApi&) = delete;
    SnowFlakeApi& operator=(const SnowFlakeApi&) = delete;

    // 0 all three bound; -2 the library cannot be loaded; -1 an export is
    // missing (the library stays loaded, the missing entry null).
    int Load();
    void Free();
    bool IsLoaded() const { return m_module && GetID; }

    HMODULE m_module = nullptr;
    SetSenderIDFn SetSenderID = nullptr;
    SetObjectIDFn SetObjectID = nullptr;
    GetIDFn GetID = nullptr;
};
