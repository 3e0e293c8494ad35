// The orderly shut-down of the main frame: what it asks before unfinished
// work is abandoned and the fixed order in which it then stops everything.
// The frame supplies the steps; the order lives here.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class IShutdownSteps {
public:
    virtual ~IShutdownSteps() = default;
    // No line reaches the log view (nor a remote client) from now on / again.
    virtual void ParkLogSink() = 0;
    virtual void RestoreLogSink() = 0;
    virtual void FreeServerWindow() = 0;
    virtual void SettleAdapterNotify() = 0;
    // 1 when no operation countdown is pending.
    virtual int IsCountdownFinished() = 0;
    virtual bool IsSNJobUnfinished() = 0;
    // A Yes/No question; the message-box answer (IDYES ...).
    virtual int Ask(const char* text) = 0;
    virtual void UnloadSNGenerator() = 0;
    virtual void ReleaseExcelApp() = 0;
    virtual void AutoSaveReport() = 0;
    virtual void KillTimers() = 0;
    virtual void CloseAutomation() = 0;
    // 2: the connected list, 1: the scanned list.
    virtual void ReleaseSites(int listKind) = 0;
    virtual void ResetProject() = 0;
    virtual void RestorePowerSettings() = 0;
    virtual void Restart() = 0;
};

struct ShutdownState {
    bool serverRunning = false;
    int notifyEn = 1;       // [ADPNOTIFY] NotifyEn
    int autoEn = 1;         // [Automatic] AutoEn
    int mesEn = 0;          // [MES] MESEn
    int restart = 0;        // the frame's restart flag
};

class CShutdown {
public:
    static constexpr const char* kCountdownQuestion = "Countdown work not completed, Are you sure to quit?";
    static constexpr const char* kSNQuestion = "SN program job not completed, Are you sure to quit?";

    // The shut-down; false when the operator declined a question (then only
    // the log sink is back and nothing was released).
    static bool Run(IShutdownSteps& steps, const ShutdownState& state);
    // A serial-number job is unfinished when a generator (not "Disable")
    // drives it without an SNC file and numbers are left to program.
    static bool SNJobUnfinished(int sncFileMode, const CString& generator, uint64_t programIndex, uint64_t endIndex);
};
