// HostLink's log: every line goes to the debugger output (standard error)
// and, with a time stamp, to the meslog file of the current service start.
// Formatting happens on the caller's thread; the file is written by the log
// thread, so that a slow disk never holds up the event thread. Lines of the
// handler manager are written directly; one lock keeps lines whole.
#pragma once

#include "common/CWorkThread.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

class CMesLog {
public:
    // The longest line (with its "[QJMES-MSG]" prefix) that is logged; a
    // longer one is dropped whole.
    static constexpr size_t kMaxLine = 1022;

    CMesLog();
    ~CMesLog();
    CMesLog(const CMesLog&) = delete;
    CMesLog& operator=(const CMesLog&) = delete;

    // A new (emptied) file; false when it cannot be created (lines then
    // reach only the debugger output). An open file is closed first.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen();

    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void VLog(const char* fmt, va_list ap);
    // A line written as given, on the caller's thread.
    void WriteDirect(const std::string& line);
    // Waits until the lines posted so far are in the file.
    void Flush();
    void SetEnabled(bool on) { m_enabled = on; }
    void SetDebugOutput(bool on) { m_debugOut = on; }

private:
    static int ThreadHandler(const MSG& msg, void* context);
    void Append(const std::string& line);

    std::mutex m_fileLock;
    FILE* m_file = nullptr;   // under m_fileLock
    bool m_enabled = true;
    bool m_debugOut = true;
    CWorkThread m_thread;
};
