/*
 * Writes system-event lines to a numbered file and, when configured, also sends them over a TCP
 * connection. InitPush reads the settings and connects, Open names and creates the file, and
 * WriteLine then serves both targets. Separately, MakeEvent wraps event data in a JSON document,
 * and a list of event lines is gathered with AddEvent, joined by JoinEvents and emptied by
 * ClearEvents.
 */
#include "CSysLog.h"
#include "common/platform/AppDir.h"
#include "common/platform/CodePage.h"
#include "common/platform/IniFile.h"
#include "common/JsonText.h"
#include "common/platform/TimeUtil.h"
#include "common/ReturnCodes.h"

#include <json/json.h>

#include <memory>
#include <sstream>
#include <unistd.h>

CSysLog::~CSysLog()
{
    Close();
    m_push.Close();
}

int CSysLog::InitPush()
{
    return InitPush(CString(AppDir() + "/MultiCfg.ini"));
}

int CSysLog::InitPush(const CString& cfgPath)
{
    CIniFile ini;
    ini.Load(cfgPath.str());
    auto num = [&](const char* sec, const char* key, int def) {
        // The default applies only to a missing key; a value that does not start with a number
        // reads as 0.
        if (!ini.Has(sec, key)) return def;
        return int(std::strtol(ini.Get(sec, key, "").c_str(), nullptr, 10));
    };
    SysLogEnable = num("SysLog", "SysLogEnable", 0);
    PushMothod = num("SysLog", "PushMothod", 0);
    Port = num("SysLog", "Port", 0);
    std::string ip = ini.Get("AutoSiteMap", "IPAddr", "127.0.0.1");
    IPAddr = CString(ip.substr(0, 259));
    // Push that is not switched on counts as success and leaves m_push untouched.
    if (PushMothod != 1 || SysLogEnable != 1) return rcode::kOk;
    // Each load connects to the listener configured now; a connection left
    // from an earlier load would refuse a second connect.
    m_push.Close();
    // No timeout is passed, so an unreachable listener can hold the caller for as long as the
    // system keeps trying.
    if (!m_push.Connect(IPAddr, Port)) {
        m_lastMsg.Format("Connect IP:%s, Port:%d Failed", IPAddr.GetString(), Port);
        return rcode::kFailed;
    }
    return rcode::kOk;
}

CString CSysLog::FileNamePart(const CString& projectName)
{
    std::string name = projectName.str();
    // Measured in bytes, but cut in characters: 140 bytes stay whole, while 141 are reduced to the
    // first 40 characters, or to 40 bytes when the conversion fails.
    if (name.size() > 140) {
        // Cut between characters of the local code page, never inside one.
        std::string u8, back;
        if (cp::LocalToUtf8(name, u8)) {
            size_t pos = 0;
            for (int chars = 0; pos < u8.size() && chars < 40; ++chars) {
                // Steps over the lead byte; the loop after it takes the continuation bytes
                // (10xxxxxx). Forty characters of three bytes each end at pos 120.
                ++pos;
                while (pos < u8.size() && (static_cast<unsigned char>(u8[pos]) & 0xC0) == 0x80) ++pos;
            }
            name = cp::Utf8ToLocal(u8.substr(0, pos), back) ? back : name.substr(0, 40);
        } else {
            name = name.substr(0, 40);
        }
    }
    // The name comes from a project file; a separator in it must not put the
    // log somewhere else.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return CString(name);
}

CString CSysLog::FileTimeStamp()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString s;
    s.Format("%d%02d%02d_%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return s;
}

std::string CSysLog::MakeLine(int lineNo, const CString& text)
{
    return CNumberedLineFile::MakeLine(lineNo, text);
}

void CSysLog::Open(const CString& projectName)
{
    CString path;
    path.Format("%s/log/SysLog/SysLog_%s_%s.txt", AppDir().c_str(), FileNamePart(projectName).GetString(),
                FileTimeStamp().GetString());
    // The result is not passed on; a caller can ask IsOpen.
    OpenFile(path);
}

// Returns 1 for success and 0 for failure, unlike the rcode results of InitPush.
int CSysLog::OpenFile(const CString& path)
{
    if (!m_file.Open(path)) {
        PrintLog(LOG_ERROR, "Create Sys Log File Failed, Sys Output File Path Not Exist!");
        return 0;
    }
    PrintLog(LOG_WARNING, "SysLog Output File:%s", path.GetString());
    return 1;
}

void CSysLog::Close() { m_file.Close(); }

bool CSysLog::IsOpen() { return m_file.IsOpen(); }

int CSysLog::GetLineNumber() { return m_file.GetLineNumber(); }

// out is assigned only at the end, so an empty name, empty data or data that does not parse leaves
// it as it was. The return value is 0 in each case.
int CSysLog::MakeEvent(const CString& name, const CString& data, CString& out)
{
    if (name.IsEmpty() || data.IsEmpty()) return 0;
    Json::Value edata;
    if (!ParseJsonText(data.GetString(), size_t(data.GetLength()), edata, this, nullptr, true)) return 0;

    char host[1024] = {};
    // The last byte stays zero, so a host name cut to fit is still terminated.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char when[64];
    // Milliseconds are not padded: 7 ms ends in "-7", not "-007".
    std::snprintf(when, sizeof when, "%d-%02d-%02d-%02d-%02d-%02d-%d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);

    Json::Value doc(Json::objectValue);
    // Stored as a parsed value, so the data is nested JSON and not a quoted string.
    doc["EData"] = edata;
    doc["EName"] = name.str();
    doc["ESender"] = std::string(host);
    doc["ETime"] = std::string(when);
    Json::StyledWriter w;
    out = CString(w.write(doc));
    return 0;
}

void CSysLog::WriteLine(const CString& text)
{
    // Sent whether or not the connection stands; a failure only leaves the
    // socket's last error.
    if (PushMothod == 1) m_push.Send(text.GetString(), text.GetLength());

    // The file adds time stamp, number and line end; the socket was given the bare text.
    m_file.WriteLine(text);
}

void CSysLog::AddEvent(const CString& line)
{
    m_events.push_back(line);
}

void CSysLog::ClearEvents()
{
    m_events.clear();
}

int CSysLog::JoinEvents(CString& out)
{
    // Appends to whatever out already holds, with no separator, and leaves the list filled.
    for (const CString& s : m_events) out += s;
    // Each line end becomes the two characters backslash and r, also in text that was in out
    // before the call.
    out.Replace("\r\n", "\\r");
    return 0;
}
