#include "CFileLog.h"

#include "common/platform/MsgBoxHook.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

CFileLog::~CFileLog()
{
    if (m_file) std::fclose(m_file);
}

void CFileLog::PrintLog(int, const char* fmt, ...)
{
    if (!m_file) return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0 || n > 1022) return;
    std::fwrite(line, 1, size_t(n), m_file);
    std::fwrite("\r\n", 1, 2, m_file);
}

int CFileLog::Create(const CString& path)
{
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.GetString(), "wb");
    if (!m_file) {
        char text[1100];
        std::snprintf(text, sizeof text, "Create Log Failed Error, ErrMsg=%.1024s", std::strerror(errno));
        ShowMessageBox(text, "", MB_OK | MB_ICONERROR);
        return -1;
    }
    m_path = path;
    return 0;
}

void CFileLog::ShowInNotepad(const std::function<void(const CString&)>& viewer)
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (viewer && !m_path.IsEmpty()) viewer(m_path);
}
