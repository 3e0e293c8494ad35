/*
 * Formats messages from Print and Log through one shared step, Add, and appends them to a list
 * guarded by a mutex. The query helpers take the same mutex, and Lines and Text return copies that
 * stay valid while writers go on. Construction decides whether the object becomes the process-wide
 * sink, and destruction undoes that.
 */
#include "LogCapture.h"

namespace support {

LogCapture::LogCapture() : m_installed(true) { CLogMsg::SetSink(this); }

LogCapture::LogCapture(Detached) : m_installed(false) {}

LogCapture::~LogCapture()
{
    // A capture installed later stays in place, since the sink is cleared only while it is still
    // this one.
    if (m_installed && CLogMsg::GetSink() == this) CLogMsg::SetSink(nullptr);
}

void LogCapture::Add(int level, const char* fmt, va_list ap)
{
    char buf[8192];
    // Formatting into a local buffer needs no lock; text past 8191 characters is cut.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> l(mx);
    lines.push_back({level, buf});
}

void LogCapture::Print(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Add(level, fmt, ap);
    va_end(ap);
}

void LogCapture::Log(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Add(level, fmt, ap);
    va_end(ap);
}

void LogCapture::SetProgress(uint32_t current, uint32_t total)
{
    std::lock_guard<std::mutex> l(mx);
    progress.emplace_back(current, total);
}

bool LogCapture::Has(const std::string& text, int level) const
{
    std::lock_guard<std::mutex> l(mx);
    for (const auto& line : lines)
        if ((level < 0 || line.level == level) && line.text.find(text) != std::string::npos) return true;
    return false;
}

size_t LogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> l(mx);
    size_t n = 0;
    for (const auto& line : lines)
        if (line.text.find(text) != std::string::npos) ++n;
    return n;
}

std::string LogCapture::Text() const
{
    std::lock_guard<std::mutex> l(mx);
    std::string all;
    // No separator is added, so line ends appear only where the messages carried them.
    for (const auto& line : lines) all += line.text;
    return all;
}

std::vector<LogLine> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> l(mx);
    return lines;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> l(mx);
    lines.clear();
    progress.clear();
}

} // namespace support
