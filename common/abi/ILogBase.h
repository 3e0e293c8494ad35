// The log sink that the project's data buffer hands to the DataPane library
// with every create call. It crosses the library boundary and is called by
// slot, so the order of its two operations is fixed; the library keeps the
// pointer and never frees it, hence no virtual destructor.
#pragma once

class ILogBase {
public:
    virtual void SetProgress(unsigned current, unsigned total) = 0;
    // Level 0 note, 1 warning, 2 error; printf-style.
    virtual void Log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4))) = 0;

protected:
    ~ILogBase() = default;
};
