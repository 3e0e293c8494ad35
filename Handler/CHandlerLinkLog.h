// HandlerLink's log file: "[HandlerLinkMsg]" + text in 1024 bytes (a longer
// line is dropped), time-stamped "[%d/%02d/%02d %02d:%02d:%02d]" and flushed
// line by line. The serial layer's own lines come in already stamped
// through WriteRaw. Lines from several threads never mix.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

class CHandlerLinkLog {
public:
    ~CHandlerLinkLog();

    // Creates (empties) the file; false when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void VLog(const char* fmt, va_list ap);
    // A finished line (CR LF included) as it is.
    void WriteRaw(const std::string& line);
    // "[yyyy/mm/dd hh:mm:ss" with the given closing text.
    static std::string Stamp(const char* close);

private:
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
};
