// The IOutput message sink as an ordinary logger: the library's texts become
// log lines of this object, its progress the logger's progress.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/IOutput.h"

#include <cstdint>

class CPorjIOutput : public IOutput, public CLogMsg {
public:
    CPorjIOutput() = default;
    ~CPorjIOutput() override = default;

    int32_t Info(const char* text) override { return Log(LOG_NORMAL, text); }
    int32_t Print(int32_t level, const char* text) override { return Log(level, text); }
    int32_t Warning(const char* text) override { return Log(LOG_WARNING, text); }
    int32_t Error(const char* text) override { return Log(LOG_ERROR, text); }
    int32_t Message(const char* text) override { return Log(LOG_NORMAL, text); }
    int32_t Reserved6(int32_t) override { return 0; }
    int32_t SetProgress(int32_t total) override
    {
        m_total = uint32_t(total);
        return 0;
    }
    int32_t SetProgPos(int32_t position) override
    {
        CLogMsg::SetProgress(uint32_t(position), m_total);
        return 0;
    }
    int32_t Reserved9() override { return 0; }
    int32_t Reserved10() override { return 1; }
    int32_t Message2(const char* text) override { return Log(LOG_NORMAL, text); }
    int32_t Reserved12(int32_t, int32_t) override { return 0; }

    using CLogMsg::SetProgress;

private:
    int32_t Log(int level, const char* text)
    {
        // Texts of outside code are logged as they are, never as a format.
        PrintLog(level, "%s", text ? text : "");
        return 0;
    }

    uint32_t m_total = 0;
};
