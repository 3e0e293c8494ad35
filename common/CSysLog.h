// The system-event log of the loaded project: numbered JSON events, one a
// line, in a text file per project load under log/SysLog, each optionally
// pushed to a listener over TCP as it is written. Several site workers
// write events at once; one lock per file keeps every line and its number
// whole.
#pragma once

#include "CLogMsg.h"
#include "CNumberedLineFile.h"
#include "CNetSocket.h"
#include "common/platform/CString.h"

#include <cstdio>
#include <mutex>
#include <vector>

class CSysLog : public CLogMsg {
public:
    CSysLog() = default;
    ~CSysLog() override;
    CSysLog(const CSysLog&) = delete;
    CSysLog& operator=(const CSysLog&) = delete;

    // Reads [SysLog] SysLogEnable, PushMothod, Port and [AutoSiteMap] IPAddr
    // (of the program folder's MultiCfg.ini or the given file); when both
    // switches are 1 connects the push socket. -1 with the last message set
    // when the connection fails.
    int InitPush();
    int InitPush(const CString& cfgPath);
    // Opens the event file of this project load.
    void Open(const CString& projectName);
    // 1 opened (numbering starts at 1), 0 failed.
    int OpenFile(const CString& path);
    void Close();
    // The event document {EData, EName, ESender, ETime} in styled JSON; the
    // out text stays as it was when the name or data is empty or the data
    // is not JSON. Always 0.
    int MakeEvent(const CString& name, const CString& data, CString& out);
    // Pushes the event (when PushMothod is 1) and writes it as the next line.
    void WriteLine(const CString& text);

    // The chip-configuration lines of the current load, which the reporter
    // joins into the project-load event.
    void AddEvent(const CString& line);
    void ClearEvents();
    // Appends every line, in order, to out; then every CR LF pair of out
    // becomes the two characters backslash and r. Always 0.
    int JoinEvents(CString& out);

    CString GetLastMsg() const { return m_lastMsg; }
    void ClearLastMsg() { m_lastMsg.Empty(); }
    int GetLineNumber();
    bool IsOpen();

    // Shared with the UID log: a project name longer than 140 bytes is cut to
    // its first 40 characters, and it may not steer the file elsewhere.
    static CString FileNamePart(const CString& projectName);
    // "[yyyymmdd-hh:mm:ss][nnnnnn]" + text + "\r\n".
    static std::string MakeLine(int lineNo, const CString& text);
    // Local time as "%d%02d%02d_%02d%02d%02d".
    static CString FileTimeStamp();

    int SysLogEnable = 0;
    int PushMothod = 0;
    CString IPAddr;
    int Port = 0;

private:
    CNumberedLineFile m_file;
    std::vector<CString> m_events;
    CNetSocket m_push;
    CString m_lastMsg;
};
