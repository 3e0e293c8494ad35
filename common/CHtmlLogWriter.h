// An HTML file that grows at its end and is a complete document after every
// write: a new file is a copy of a template ending in the fixed footer, and
// every append writes the new HTML over the footer followed by the footer
// again. The run log and the HTML reports are such files.
#pragma once

#include "common/platform/CString.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class CHtmlLogWriter {
public:
    // The last bytes of every file this writer keeps.
    static constexpr std::string_view kFooter = "<hr/>\r\n</div>\r\n</body>\r\n</html>";

    CHtmlLogWriter() = default;
    virtual ~CHtmlLogWriter();
    CHtmlLogWriter(const CHtmlLogWriter&) = delete;
    CHtmlLogWriter& operator=(const CHtmlLogWriter&) = delete;

    // Creates the file anew from the template of the kind (0 log, any other
    // report). Non-zero on success, 0 when the file cannot be created.
    int Open(const CString& path, int kind);
    // Writes the HTML in front of the footer; 1, or 0 when no file is open or
    // the write failed.
    int AppendHtml(const char* html);
    int AppendHtml(const char* html, size_t length);
    // One log paragraph with its time line; 0 for a text of 2047 characters
    // or more, which is dropped.
    int WriteLog(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // The same for a text that is already formatted (taken literally).
    int WriteLogText(int level, const char* text, size_t length);
    // One text paragraph without time line.
    static int WriteText(CHtmlLogWriter* writer, const CString& text);

    // Sections of the run log that the page script opens and closes.
    static int BeginConfigInfo();
    static int EndConfigInfo();
    static int BeginAdapterInfo();
    static int EndAdapterInfo();

    void Close();
    bool IsOpen() const { return m_fd.load(std::memory_order_acquire) >= 0; }
    // Length of the file as written by this writer; no system call.
    uint64_t GetLength() const { return m_length.load(std::memory_order_acquire); }
    CString GetFilePath() const;

    void EnableTimeLine(int on) { m_timeLine = on; }

private:
    int AppendLocked(const char* data, size_t length);

    int m_timeLine = 1;
    mutable std::mutex m_lock;          // one open, one append at a time
    int m_footerLength = 0;
    std::atomic<int> m_fd{-1};
    // End of the file; the next append goes to m_length - footer length, so
    // an append never rereads or rewinds through the file.
    std::atomic<uint64_t> m_length{0};
    std::string m_path;
};

// Text from a programmer, a file or an operator made safe for HTML: & < > " '
// become entities; blanks stay blanks.
void AppendHtmlEscaped(std::string& out, const char* text, size_t length);

// The chip configuration and adapter lines of the run log; 0 without a run log.
int WriteConfigInfoLine(const CString& text);
int WriteAdapterInfoLine(const CString& text);

CString GetLogTemplatePath();
CString GetReportTemplatePath();
