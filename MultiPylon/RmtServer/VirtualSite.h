// One virtual site of the server's demo mode: what a client sees of it
// (serial number, alias), what the next job gives each socket, the error
// codes of the last job, and the thread its jobs run on.
#pragma once

#include "common/CWorkThread.h"
#include "common/platform/CString.h"

#include <atomic>
#include <cstdint>

struct VirtualSite {
    static constexpr int kSockets = 8;
    // Socket states: 2 enabled and passes ("OK"), 3 enabled and fails
    // ("NG"), 0 disabled, -1 the socket does not exist.
    static constexpr int kPass = 2, kFail = 3, kDisabled = 0, kAbsent = -1;

    CString strSN;
    CString strAlias;
    std::atomic<int> state[kSockets];
    std::atomic<uint32_t> errCode[kSockets];
    CWorkThread jobThread;

    VirtualSite()
    {
        for (auto& s : state) s = kAbsent;
        for (auto& e : errCode) e = 0;
    }
};
