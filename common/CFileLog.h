// The log written beside a configuration or option file while it is saved:
// every line goes to the file as it is, followed by CR LF, without time
// stamp or level letter. Lines longer than 1022 characters are dropped; the
// other operations of the logger do nothing.
#pragma once

#include "CLogMsg.h"
#include "common/platform/CString.h"

#include <cstdio>
#include <functional>

class CFileLog : public CLogMsg {
public:
    CFileLog() = default;
    ~CFileLog() override;
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    void SetProgress(uint32_t, uint32_t) override {}
    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    int MsgBox(unsigned, const char*, ...) override { return -1; }
    void PrintHex(int, const void*, int, int) override {}
    int EnableTimeStamp(int) override { return 0; }
    int IsTimeStampEnabled() override { return 0; }
    void PrintWinError(CString, uint32_t) override {}
    void EnableLogFile(int) override {}

    // Creates (truncates) the file; -1 with a message box when it cannot.
    int Create(const CString& path);
    // Closes the file and hands its path to the viewer (the system's text
    // viewer in the dialogs). Without a path nothing is shown.
    void ShowInNotepad(const std::function<void(const CString&)>& viewer);
    const CString& Path() const { return m_path; }

private:
    CString m_path;
    std::FILE* m_file = nullptr;
};
