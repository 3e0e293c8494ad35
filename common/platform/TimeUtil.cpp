/*
 * Takes tick counts from the monotonic clock, which setting the system time does not disturb, and
 * calendar time from the system clock.
 */
#include "TimeUtil.h"

#include <chrono>
#include <thread>

uint64_t GetTickCount64()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits. Unsigned subtraction survives the wrap: 0x10 - 0xFFFFFFF0 gives 32 ms.
uint32_t GetTickCount() { return uint32_t(GetTickCount64()); }

std::tm LocalTm(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

void GetLocalTime(SYSTEMTIME* st)
{
    if (!st) return;
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    // Uses the same clock reading as t, so the milliseconds belong to the second reported beside
    // them.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm = LocalTm(t);
    st->wYear = uint16_t(tm.tm_year + 1900);
    st->wMonth = uint16_t(tm.tm_mon + 1);
    st->wDayOfWeek = uint16_t(tm.tm_wday);
    st->wDay = uint16_t(tm.tm_mday);
    st->wHour = uint16_t(tm.tm_hour);
    st->wMinute = uint16_t(tm.tm_min);
    st->wSecond = uint16_t(tm.tm_sec);
    st->wMilliseconds = uint16_t(ms);
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
