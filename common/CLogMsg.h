// Logging base of almost every class: one time-stamped line per PrintLog,
// sent to the run log file, the process's log sink and, in server mode, to
// the remote clients.
#pragma once

#include "common/platform/CString.h"

#include <cstdarg>
#include <cstdint>
#include <memory>

struct SYSTEMTIME;

class CBaseView;
class CHtmlLogWriter;

// Levels: 0 normal (N), 1 warning (W), 2 error (E). A level carrying this
// flag goes to the run log file only.
constexpr int LOG_NORMAL = 0;
constexpr int LOG_WARNING = 1;
constexpr int LOG_ERROR = 2;
constexpr int LOG_FILE_ONLY = 0x10000000;

class CLogMsg {
public:
    CLogMsg() = default;
    CLogMsg(const CLogMsg& other) = default;
    CLogMsg& operator=(const CLogMsg& other) = default;

    virtual ~CLogMsg();
    virtual void SetProgress(uint32_t current, uint32_t total);
    virtual void PrintLog(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    virtual int MsgBox(unsigned type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    virtual void PrintHex(int level, const void* data, int length, int bytesPerLine);
    virtual int EnableTimeStamp(int on);
    virtual int IsTimeStampEnabled();
    virtual void PrintWinError(CString name, uint32_t code);
    virtual void EnableLogFile(int on);

    // The va_list form of PrintLog, for classes that forward their own varargs.
    void PrintLogV(int level, const char* fmt, va_list ap);

    CString GetLogFilePath() const;
    int IsLogFileEnabled() const { return m_logFile; }

    static int InitLog(CLogMsg* owner, const CString& path, CBaseView* sink);
    static void CloseLog();
    int CheckLogFileSize();
    // Rolls the run log over to a new file when it has passed the limit;
    // the owner, when given, takes the new path. Returns 1.
    static int RollOverIfFull(CLogMsg* owner);
    static CString MakeNextLogFileName();
    int ReopenLogFile(const CString& path);

    // Process-wide state the main window uses at shut-down.
    static CBaseView* GetSink();
    static void SetSink(CBaseView* sink);
    static void ParkSink();     // sink -> parked sink, sink none, closing flag 1
    static void UnparkSink();   // parked sink -> sink, closing flag 0
    static void SetClosing(int closing);
    static int IsClosing();
    // Roll-over limit in bytes (0: never); kept in 64 bits.
    static void SetRollOverLimit(uint64_t bytes);
    static uint64_t GetRollOverLimit();

    // The writer of the open run log (none when no run log is open), rolled
    // over first when it has passed the limit; the caller's reference keeps
    // it alive across a later roll-over.
    static std::shared_ptr<CHtmlLogWriter> GetRunLogWriter();
    // Path of the run log file open now, whichever object rolled it over.
    static CString GetRunLogPath();

    // Room for the longest line kept (2046 characters), its "\r\n" and the
    // terminating zero.
    static constexpr int kLineBufferSize = 2052;
    // Builds a log line into buf (kLineBufferSize bytes): the time-stamp prefix (or 23
    // blanks when time stamps are off) and the formatted text. Returns the
    // length, or -1 when the line would be 2047 characters or longer; the
    // length of the prefix goes to *prefixLength.
    static int FormatLine(char* buf, int level, const char* fmt, va_list ap, int* prefixLength);
    static char LevelLetter(int level);

    // Local time of every log line, file name and time line; tests replace it.
    using LogClockFn = void (*)(SYSTEMTIME*);
    static void SetLogClock(LogClockFn fn);
    static void LogLocalTime(SYSTEMTIME* st);

protected:
    CString m_logPath;
    int m_logFile = 1;
};

// A line for the debugger output (standard error here): no file, sink or client.
void DebugPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
