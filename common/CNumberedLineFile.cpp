/*
 * Writes numbered lines to one file under one mutex. The public file calls take the lock
 * themselves, and MakeLine does the formatting without touching the object. Each line is flushed
 * before the number moves on, so GetLineNumber gives the number of the next line.
 */
#include "CNumberedLineFile.h"
#include "common/platform/AppDir.h"
#include "common/platform/TimeUtil.h"

std::string CNumberedLineFile::MakeLine(int lineNo, const CString& text)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char head[64];
    // Six digits are a minimum, not a limit: 42 gives [000042], while 1234567 prints all seven.
    std::snprintf(head, sizeof head, "[%d%02d%02d-%02d:%02d:%02d][%06d]", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, lineNo);
    std::string line(head);
    line += text.str();
    line += "\r\n";
    return line;
}

bool CNumberedLineFile::Open(const CString& path)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // Binary mode keeps the "\r\n" of MakeLine as written on every platform; an existing file is
    // emptied.
    m_file = std::fopen(ToNativePath(path.str()).c_str(), "wbe");
    if (m_file) m_lineNo = 1;
    return m_file != nullptr;
}

void CNumberedLineFile::Close()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CNumberedLineFile::IsOpen()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_file != nullptr;
}

int CNumberedLineFile::GetLineNumber()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_lineNo;
}

void CNumberedLineFile::WriteLine(const CString& text)
{
    std::lock_guard<std::mutex> l(m_lock);
    WriteLineLocked(text);
}

// The caller must hold m_lock. It is not recursive, so a holder of Lock() that called WriteLine
// instead would lock it twice.
void CNumberedLineFile::WriteLineLocked(const CString& text)
{
    if (!m_file) return;
    std::string line = MakeLine(m_lineNo, text);
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    ++m_lineNo;
}
