// A wait for what another thread or program does: the condition is asked
// every few milliseconds until it holds. The bound is one only a fault
// reaches (a busy machine, or a sanitizer build through the wait scale,
// only makes the wait longer), so a test that waits for an event never
// fails for the machine's speed.
#pragma once

#include "common/platform/WaitScale.h"

#include <chrono>
#include <thread>

namespace support {

inline constexpr int kEventBoundMs = 30000 * kWaitScale;

// True once pred() holds; false when it still does not after ms.
template <class Pred>
bool WaitUntil(Pred pred, int ms = kEventBoundMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace support
