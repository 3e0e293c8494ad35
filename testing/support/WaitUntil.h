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

// A bound for waits whose subject is not a time-out: tens of seconds,
// longer in a sanitizer build.
inline constexpr std::chrono::milliseconds kFaultBound{30000 * kWaitScale};
inline constexpr int kEventBoundMs = int(kFaultBound.count());

// True once pred() holds; false when it still does not after bound.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds bound = kFaultBound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

template <class Pred>
bool WaitUntil(Pred pred, int ms)
{
    return WaitUntil(pred, std::chrono::milliseconds(ms));
}

} // namespace support
