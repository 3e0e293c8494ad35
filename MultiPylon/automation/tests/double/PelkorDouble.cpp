// A recording stand-in for PelkorLink: keeps the bytes of every request it
// is given (and whether the connector handed it zero-filled reply and
// error buffers) and answers as the test scripts it. The tests reach the
// recording through the extra DOUBLE_* exports of the same loaded module.
// Built three times: whole, without GETRECORD and without REPORTRESULT.
#include <cstring>
#include <string>

namespace {

struct State {
    int result = 1;
    std::string reply = std::string(328, '\0');
    std::string error;
    std::string getRequest, reportRequest;
    int getCalls = 0, reportCalls = 0;
    bool buffersZero = true;
};

State& S()
{
    static State s;
    return s;
}

bool AllZero(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef DOUBLE_NO_GET
EXPORT int GETRECORD(const char* input, char* output, char* error)
{
    State& s = S();
    ++s.getCalls;
    s.getRequest.assign(input, 180);
    s.buffersZero = s.buffersZero && AllZero(output, 328) && AllZero(error, 256);
    if (s.result == 1) std::memcpy(output, s.reply.data(), 328);
    else std::strncpy(error, s.error.c_str(), 255);
    return s.result;
}
#endif

#ifndef DOUBLE_NO_REPORT
EXPORT int REPORTRESULT(const char* input, char* error)
{
    State& s = S();
    ++s.reportCalls;
    s.reportRequest.assign(input, 280);
    s.buffersZero = s.buffersZero && AllZero(error, 256);
    if (s.result != 1) std::strncpy(error, s.error.c_str(), 255);
    return s.result;
}
#endif

// The answer of the following calls: result, the 328-byte reply record
// (null: zeros) and the error text.
EXPORT void DOUBLE_SCRIPT(int result, const char* reply, const char* error)
{
    State& s = S();
    s.result = result;
    s.reply = reply ? std::string(reply, 328) : std::string(328, '\0');
    s.error = error ? error : "";
}

// which 0: the last GETRECORD request (180 bytes), 1: the last REPORTRESULT
// request (280 bytes). Copies up to size bytes; the number of calls so far.
EXPORT int DOUBLE_LAST(int which, char* out, int size)
{
    const State& s = S();
    const std::string& r = which == 0 ? s.getRequest : s.reportRequest;
    std::memcpy(out, r.data(), std::min(r.size(), size_t(size)));
    return which == 0 ? s.getCalls : s.reportCalls;
}

// 1 while every reply and error buffer arrived zero-filled.
EXPORT int DOUBLE_BUFFERS_ZERO() { return S().buffersZero ? 1 : 0; }
