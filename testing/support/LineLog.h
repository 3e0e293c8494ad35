// A logger (CLogMsg) that keeps the lines it is given, for the libraries
// that log through a logger the caller hands them.
#pragma once

#include "common/CLogMsg.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Nothing here takes a lock, so one instance must be logged to and read from one thread at a time.
// Hex dumps land in the same list as text lines, in call order.
class LineLog : public CLogMsg {
public:
    // The implicit object is argument 1, so the format string counts as 3 and its values start at
    // 4.
    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)))
    {
        // Longer messages are cut to 4095 characters plus the terminator.
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.push_back({level, buf});
    }
    void PrintHex(int level, const void* data, int length, int) override
    {
        std::string s;
        for (int i = 0; i < length; ++i) {
            // Two digits, a space and the terminator fill these four bytes exactly; bytes 0A FF
            // become "HEX 0A FF " with a trailing space.
            char b[4];
            std::snprintf(b, sizeof b, "%02X ", static_cast<const uint8_t*>(data)[i]);
            s += b;
        }
        lines.push_back({level, "HEX " + s});
    }
    int EnableTimeStamp(int on) override
    {
        stamps.push_back(on);
        return 0;
    }
    bool Has(const std::string& text, int level = -1) const
    {
        for (const auto& l : lines)
            if (l.second.find(text) != std::string::npos && (level < 0 || l.first == level)) return true;
        return false;
    }
    std::string Text() const
    {
        std::string s;
        for (const auto& l : lines) s += l.second + "\n";
        return s;
    }
    std::vector<std::pair<int, std::string>> lines;
    std::vector<int> stamps;
};

} // namespace support
