// The handler serial protocol as HandlerLink uses it: the shared CModBus
// with its messages written to the plug-in's log file.
#pragma once

#include "CHandlerLinkLog.h"

#include "common/CModBus.h"

class CHandlerBus : public CModBus {
public:
    explicit CHandlerBus(CHandlerLinkLog& log) : m_log(log) {}
    // The line settings the next Open applies.
    void SetLine(const UartSettings& settings) { m_settings = settings; }
    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));

private:
    CHandlerLinkLog& m_log;
};
