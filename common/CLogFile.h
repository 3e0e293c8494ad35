// A program's own log file, one line per PrintLog:
// "[year/mm/dd hh:mm:ss:mmm-L]" (or without the milliseconds, as NumberHub
// writes it), the text and CR LF, L being N, W or E for levels 0, 1, 2.
// A text of more than 2046 characters is dropped. Lines go straight to the
// file, each under a lock, so many threads may log at once.
#pragma once

#include "CLogMsg.h"
#include "common/platform/CString.h"

#include <cstdio>
#include <mutex>

class CLogFile : public CLogMsg {
public:
    enum class Prefix { WithMillis, Seconds };

    explicit CLogFile(Prefix prefix = Prefix::WithMillis) : m_prefix(prefix) {}
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Closes an open file, then creates or empties the named one: 0, or -1
    // when it cannot be opened (lines are then dropped).
    int Open(const CString& path);
    void Close();
    bool IsOpen() const;

    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void PrintLogV(int level, const char* fmt, va_list ap);

private:
    Prefix m_prefix;
    mutable std::mutex m_lock;
    std::FILE* m_file = nullptr;
};
