// The one sink of the process that shows every log line and the progress of
// the current operation; the main window's log view implements it. Called
// from any thread.
#pragma once

#include <cstdint>

class CBaseView {
public:
    virtual void Print(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4))) = 0;
    virtual void SetProgress(uint32_t current, uint32_t total) = 0;
    virtual ~CBaseView() = default;
};
