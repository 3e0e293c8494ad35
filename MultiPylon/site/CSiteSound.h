// The sound worker of a site panel: plays the pass or the fail sound after
// each job through the device manager's sound player and, in repeat mode,
// plays the fail sound again each time it ends until the next job start
// stops it. It owns the panel's two sound devices; other threads only post
// to it. It runs only when [Sound] SoundEn is 1.
#pragma once

#include "common/CLogMsg.h"
#include "common/CWorkThread.h"
#include "common/platform/CString.h"
#include "common/platform/WinMsg.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CDevMng;

class CSiteSound {
public:
    // Repeat mode of [Sound] LoopUntilClear 1.
    static constexpr uint32_t kRepeatUntilClear = 8;

    // notifyPanel gets (MM_MCINOTIFY code, device id) when a sound ends, on
    // the player's thread: the panel posts it to its window, which calls
    // OnMciNotify.
    CSiteSound(CDevMng& manager, std::function<void(uint32_t, uint32_t)> notifyPanel);
    ~CSiteSound();
    CSiteSound(const CSiteSound&) = delete;
    CSiteSound& operator=(const CSiteSound&) = delete;

    // Unless the worker runs already: both device ids 0; with SoundEn 1 the
    // paths and the repeat mode from the settings and the worker started.
    // true when it runs.
    bool Start();
    // Closes both devices (on the worker) and ends the worker.
    void Stop();
    bool IsRunning() const { return m_worker.IsRunning(); }
    // TMSG_PLAYSOUND (wParam 4 fail, 2 pass) or TMSG_STOPSOUND to the worker;
    // false when it does not run.
    bool Post(UINT message, WPARAM wParam, LPARAM lParam);
    // MM_MCINOTIFY: a fail sound that ended successfully plays again in
    // repeat mode. 0.
    int OnMciNotify(WPARAM wParam, LPARAM lParam);

    // What the worker holds (tests).
    uint32_t FailDevice() const { return m_failId.load(); }
    uint32_t PassDevice() const { return m_passId.load(); }
    bool LastWasFail() const { return m_lastFail.load(); }
    uint32_t RepeatMode() const { return m_repeat; }

private:
    static int SoundWorkerProc(const MSG& msg, void* context);
    void PlayOn(std::atomic<uint32_t>& id, const CString& path);

    CDevMng& m_mng;
    std::function<void(uint32_t, uint32_t)> m_notifyPanel;
    CString m_failPath;
    CString m_passPath;
    uint32_t m_repeat = 0;
    std::atomic<bool> m_lastFail{false};
    std::atomic<uint32_t> m_failId{0};
    std::atomic<uint32_t> m_passId{0};
    CString m_lastFailedPath;   // worker only
    CLogMsg m_log;
    CWorkThread m_worker;
};
