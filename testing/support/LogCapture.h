// Keeps every log line and progress step it is given. Installed as the
// process's log sink while it lives (unless made detached); it is also the
// log sink handed to the buffer library (ILogBase). Lines may arrive from any
// thread; read `lines` directly once the writers are done, or through the
// locked helpers while they still run.
#pragma once

#include "common/CBaseView.h"
#include "common/CLogMsg.h"
#include "common/abi/ILogBase.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct LogLine {
    int level;
    std::string text;
};

// Tag of a capture that is not installed as the process's sink.
struct Detached {};
inline constexpr Detached kDetached{};

class LogCapture : public CBaseView, public ILogBase {
public:
    LogCapture();
    explicit LogCapture(Detached);
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void Log(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetProgress(uint32_t current, uint32_t total) override;
    void Add(int level, const char* fmt, va_list ap);

    // A line containing the text (at that level unless the level is -1).
    bool Has(const std::string& text, int level = -1) const;
    // Lines containing the text; every line for an empty text.
    size_t Count(const std::string& text = std::string()) const;
    // Every line, one after the other.
    std::string Text() const;
    std::vector<LogLine> Lines() const;
    void Clear();

    mutable std::mutex mx;
    std::vector<LogLine> lines;
    std::vector<std::pair<uint32_t, uint32_t>> progress;

private:
    bool m_installed;
};

// An object whose own log lines (its PrintLog) are kept instead of logged.
template <class Base> class Captured : public Base {
public:
    using Base::Base;
    __attribute__((format(printf, 3, 4))) void PrintLog(int level, const char* fmt, ...) override
    {
        char buf[8192];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.push_back({level, buf});
    }
    bool Has(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<LogLine> lines;
};

} // namespace support
