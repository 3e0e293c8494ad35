// Where the connector control's trace goes: one sink of the library,
// shared by every control in the process (the last one opened wins and a
// close by any control closes it for all). It is a file (the recorder log
// or the monitor file), standard output (EnVerbose(1)), or nothing. Writes
// are serialised, so the Ice dispatch thread and the container's thread
// never interleave inside a line.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class CCtlTrace {
public:
    ~CCtlTrace();

    // Opens a new file (truncating an old one) in place of the current
    // sink; false (and no sink) when it cannot be opened.
    bool OpenFile(const std::string& path);
    void UseStdout();
    void Close();
    bool IsOpen() const;

    void Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void VPrint(const char* fmt, va_list ap);
    void Write(const std::string& text);
    void Flush();

    // A dump block: title (may be null), then the bytes in lines of 16.
    void DumpBuf(const char* title, const uint8_t* data, uint32_t length);
    // The text of a dump block, as DumpBuf writes it.
    static std::string DumpText(const char* title, const uint8_t* data, uint32_t length);

private:
    mutable std::mutex m_lock;
    FILE* m_file = nullptr;
    bool m_owned = false;
};
