// Shared by the PylonCtrlTCP tests: a logger that records what it is given
// (as the console shows it, "[L<level>]" and the text), and a transport that
// reads from a scripted byte stream and records what is written.
#pragma once

#include "PylonCtrlTCP/CPylonLogger.h"
#include "PylonCtrlTCP/IDevCtrl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

class RecordingLogger : public CPylonLogger {
public:
    std::string text;

protected:
    void Emit(int level, const char* t) override { text += "[L" + std::to_string(level) + "]" + t; }
};

class ScriptedDev : public IDevCtrl {
public:
    std::vector<uint8_t> input;
    size_t at = 0;
    std::vector<uint8_t> written;
    int writes = 0;

    int Read(void* buffer, uint32_t count, uint32_t* done) override
    {
        const size_t n = std::min<size_t>(count, input.size() - at);
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        *done = uint32_t(n);
        return n == count ? 1 : 0;
    }
    int Write(const void* data, uint32_t count, uint32_t* done) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + count);
        ++writes;
        *done = count;
        return 1;
    }
    void Add(const std::vector<uint8_t>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
};

inline std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
