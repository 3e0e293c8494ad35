// The handler manager's log: each line "[HandleMng-MSG]" + text + CR LF,
// handed to the owner's callback (HostLink's run log) and, when switched
// on, to the debugger output. The level is not used.
#pragma once

#include "common/CLogMsg.h"

#include <atomic>
#include <string>

class CHandlerLog : public CLogMsg {
public:
    using Callback = void (*)(void* owner, const std::string& line);

    // The longest text (prefix included) that is logged.
    static constexpr int kMaxText = 2046;

    void SetCallback(void* owner, Callback callback);
    void SetDebugOutput(bool on) { m_debugOut = on; }
    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));

private:
    std::atomic<void*> m_owner{nullptr};
    std::atomic<Callback> m_callback{nullptr};
    bool m_debugOut = true;
};
