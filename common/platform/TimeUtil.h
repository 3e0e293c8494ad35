// Tick counts and local time, as the program's code expects them.
#pragma once

#include <cstdint>
#include <ctime>

struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// Milliseconds since an arbitrary start; the 32-bit form wraps after 49 days
// as the original does, so compare with unsigned differences.
uint32_t GetTickCount();
uint64_t GetTickCount64();
void GetLocalTime(SYSTEMTIME* st);
// Local broken-down time of a time_t, thread-safe.
std::tm LocalTm(std::time_t t);
void Sleep(uint32_t ms);
