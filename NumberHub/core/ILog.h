// Where NumberHub's server writes the texts meant for the operator's
// window. Type 0 information, 1 warning, 2 error; printf-style. Called from
// any thread.
#pragma once

class ILog {
public:
    virtual ~ILog() = default;
    virtual void log(int type, const char* fmt, ...) __attribute__((format(printf, 3, 4))) = 0;
};
