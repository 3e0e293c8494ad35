// Waiting in a test for something another thread or program does: the
// condition is looked at until it holds or a bound has passed that only a
// fault reaches, however busy the machine.
#pragma once

#include "common/platform/WaitScale.h"

#include <chrono>
#include <thread>

namespace support {

// A bound for waits whose subject is not a time-out: tens of seconds,
// longer in a sanitizer build.
inline constexpr std::chrono::milliseconds kFaultBound{30000 * kWaitScale};

// True once condition() holds; false when bound has passed first.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kFaultBound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace support
