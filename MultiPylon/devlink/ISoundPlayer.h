// The sound player the device manager holds for the whole run: it plays the
// pass and fail sounds of the site panels. The sound output belongs to the
// application shell, which installs its player at start-up; without one no
// sound plays. The callers own the device ids of their sounds: each keeps
// one id word per sound (0 = closed), which the player opens, plays and
// closes. Calls come from the panels' sound workers, each on its own words.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <functional>

class ISoundPlayer {
public:
    // The end of a play: (notify code, device id); code 1 = played to its end.
    using Notify = std::function<void(uint32_t code, uint32_t deviceId)>;
    static constexpr uint32_t kNotifySuccessful = 1;
    static constexpr uint32_t kNotifyAborted = 4;

    virtual ~ISoundPlayer() = default;
    // Opens the file on a new device when the id is 0 (the id is set only
    // when that worked), then plays the device from its current position and
    // calls notify when it ends. 0, or an error code (a failed play closes
    // the device).
    virtual int Play(uint32_t& deviceId, const CString& path, Notify notify) = 0;
    // Back to the start of the sound; 0, or an error code.
    virtual int Seek(uint32_t deviceId) = 0;
    // 0 when nothing is open or the device closed (the id becomes 0), else
    // an error code with the id kept.
    virtual int Close(uint32_t& deviceId) = 0;
};
