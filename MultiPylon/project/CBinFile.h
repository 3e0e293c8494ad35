// A plain binary file for the project's own file work (project container,
// tag sources, text lines): open, read, write, seek, length. Reads never run
// past what the file holds; a short read returns the count that was read.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <cstdio>

class CBinFile {
public:
    enum Mode { modeRead, modeWrite, modeReadWrite };

    CBinFile() = default;
    ~CBinFile() { Close(); }
    CBinFile(const CBinFile&) = delete;
    CBinFile& operator=(const CBinFile&) = delete;

    // false with errno set when the file cannot be opened. modeWrite
    // creates or truncates; modeReadWrite needs an existing file.
    bool Open(const CString& path, Mode mode);
    // Takes over an already open stream (memory streams in tests and fuzzing).
    void Attach(std::FILE* fp) { Close(); m_fp = fp; }
    void Close();
    bool IsOpen() const { return m_fp != nullptr; }
    std::FILE* Handle() const { return m_fp; }

    size_t Read(void* data, size_t count);
    bool Write(const void* data, size_t count);
    bool Seek(uint64_t offset);
    bool SeekToEnd();
    uint64_t GetPosition() const;
    // Length without moving the position; 0 when unknown.
    uint64_t GetLength() const;
    bool Flush();

private:
    std::FILE* m_fp = nullptr;
};

// Reads one line byte by byte into text, the line feed included: 1 when the
// line ended with a line feed, 0 at the end of the file (text holds what was read).
int ReadTextLine(CBinFile& file, CString& text);
