/*
 * Sends trace text to one replaceable sink, a file or standard output, and drops it when there is
 * none. The public calls that touch the sink take the same mutex, which is not recursive, so none
 * of them may call another while holding it. An ownership flag beside the file pointer decides
 * whether replacing or closing the sink also closes the stream. Dumps are first built as one
 * string without the lock and then written in one call, so a block stays whole.
 */
#include "CCtlTrace.h"

#include <vector>

CCtlTrace::~CCtlTrace() { Close(); }

bool CCtlTrace::OpenFile(const std::string& path)
{
    std::lock_guard<std::mutex> l(m_lock);
    // The old file is closed before the new one is opened, so reopening the same path cannot let
    // old buffered text land in the truncated file.
    if (m_file && m_owned) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "w");
    // After a failed open both fields say "no sink", and later writes do nothing.
    m_owned = m_file != nullptr;
    return m_file != nullptr;
}

void CCtlTrace::UseStdout()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file && m_owned) std::fclose(m_file);
    m_file = stdout;
    // Standard output belongs to the process, so it is marked as not to be closed here.
    m_owned = false;
}

void CCtlTrace::Close()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file && m_owned) std::fclose(m_file);
    else if (m_file) std::fflush(m_file);
    m_file = nullptr;
    m_owned = false;
}

bool CCtlTrace::IsOpen() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_file != nullptr;
}

void CCtlTrace::VPrint(const char* fmt, va_list ap)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::vfprintf(m_file, fmt, ap);
}

void CCtlTrace::Print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // VPrint takes the lock, so none is taken here.
    VPrint(fmt, ap);
    va_end(ap);
}

void CCtlTrace::Write(const std::string& text)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::fwrite(text.data(), 1, text.size(), m_file);
}

void CCtlTrace::Flush()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) std::fflush(m_file);
}

std::string CCtlTrace::DumpText(const char* title, const uint8_t* data, uint32_t length)
{
    std::string out = "==============================DumpBuf Start=============================\n";
    if (title) out += std::string("DataInfo:") + title + "\n";
    if (!data || length == 0) {
        out += "No data need to be dump \n";
    } else {
        // Room for two hex digits, a blank and the terminating zero.
        char hex[4];
        for (uint32_t at = 0; at < length; at += 16) {
            // For 20 bytes the rows hold 16 and then 4.
            const uint32_t n = length - at < 16 ? length - at : 16;
            const bool last = at + 16 >= length;
            std::string chars;
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t b = data[at + i];
                std::snprintf(hex, sizeof hex, "%02X ", b);
                out += hex;
                // A blank (0x20) is shown as itself in the earlier rows but as '.' in the last
                // one.
                const bool shown = last ? (b > 0x20 && b <= 0x7F) : (b >= 0x20 && b <= 0x7F);
                chars += shown ? char(b) : '.';
            }
            // Each missing byte is padded with the three columns it would have filled, so the text
            // column lines up: a row of 4 gets 36 blanks.
            out.append(size_t(16 - n) * 3, ' ');
            out += "    " + chars + "\n";
        }
    }
    out += "==============================DumpBuf End  =============================\n\n";
    return out;
}

void CCtlTrace::DumpBuf(const char* title, const uint8_t* data, uint32_t length)
{
    Write(DumpText(title, data, length));
}
