// The pass and fail sound player that the device manager holds for the whole
// run. The sound output itself belongs to the application shell, which sets
// the closer when it opens a device; here the player only keeps its device id
// (0 when closed) so that the manager can close an open device at exit.
#pragma once

#include <cstdint>
#include <functional>

class CMciPlayMusic {
public:
    uint32_t m_deviceId = 0;
    // Closes the device of the id; true on success.
    std::function<bool(uint32_t)> m_close;

    void CloseAtExit()
    {
        if (m_deviceId != 0 && m_close && m_close(m_deviceId)) m_deviceId = 0;
    }
};
