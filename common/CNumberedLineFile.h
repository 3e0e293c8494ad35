// A text file of numbered, time-stamped lines, one per project load: the
// system-event log and the UID log both write this way. One lock per file,
// so lines written by several sites never interleave and their numbers
// never repeat.
#pragma once

#include "common/platform/CString.h"

#include <cstdio>
#include <mutex>
#include <string>

class CNumberedLineFile {
public:
    ~CNumberedLineFile() { Close(); }

    // Closes an open file and creates the path anew; numbering restarts at 1.
    bool Open(const CString& path);
    void Close();
    bool IsOpen();
    int GetLineNumber();
    // "[yyyymmdd-hh:mm:ss][nnnnnn]" + text + "\r\n" as the next line;
    // nothing when no file is open.
    void WriteLine(const CString& text);

    // For a caller that writes several lines as one block: hold Lock() and
    // write them with WriteLineLocked.
    std::mutex& Lock() { return m_lock; }
    void WriteLineLocked(const CString& text);

    static std::string MakeLine(int lineNo, const CString& text);

private:
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    int m_lineNo = 0;
};
