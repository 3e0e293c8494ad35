// A sink of report lines: the reporter window, the run-status window and a
// report file. Print formats one line (bounded: a line longer than 2046
// characters is dropped whole) and hands it on with "\r\n" appended.
#pragma once

#include <cstddef>

class IReportlog {
public:
    virtual ~IReportlog() = default;
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    static constexpr size_t kLineLimit = 2046;

protected:
    // One finished line, "\r\n" included.
    virtual void Deliver(const char* line, size_t length) = 0;
};
