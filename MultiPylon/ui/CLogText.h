// The text rules of the log view that need no window: colours by level,
// the stamped line, the length limit, and the re-read of the run log file
// that the site filter does.
#pragma once

#include "common/platform/CString.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

class CLogText {
public:
    // The longest text the view takes is 2045 characters.
    static constexpr int kMaxText = 2045;
    static constexpr int kBufferSize = 2048;

    // COLORREF (red in the low byte): black for normal and unknown levels,
    // amber for warnings, red for errors.
    static uint32_t LevelColor(int level);
    static char LevelLetter(int level);

    // printf-style text; false when it is longer than kMaxText (dropped).
    static bool FormatText(std::string& out, const char* fmt, va_list ap);
    // "[Y/MM/DD hh:mm:ss-L]" + text + CR LF with the local time now; false
    // when the line does not fit in 2048 characters.
    static bool FormatStamped(std::string& out, int level, const char* fmt, va_list ap);

    // Level of a record line of the run log from the letter before the
    // stamp's closing bracket ("-N]", "-W]", "-E]"); 0 for anything else.
    static int RecordLevel(const std::string& line, size_t* stampLength = nullptr);
    // A line of the run log file as plain text: HTML tags removed and the
    // common entities decoded (the run log is an HTML file).
    static std::string PlainLine(const std::string& htmlLine);
};

// Re-reads the run log for the site filter. Records (lines starting with
// "[") keep the level of their stamp; continuation lines (starting with a
// blank) take the level of the record before them. With a filter text, site
// records ("[S" right after the stamp) that do not contain it are skipped.
class CLogFilterReader {
public:
    using AddLine = std::function<void(int level, const std::string& text)>;
    // Number of lines added, or -1 when the file cannot be opened.
    static int Read(const CString& path, const CString& filterText, bool filtered, const AddLine& add);
    // The same over lines already in memory (one text per line).
    static int ReadText(const std::string& text, const CString& filterText, bool filtered, const AddLine& add);
};
