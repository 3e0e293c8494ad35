/*
 * Logs the result and the hexadecimal UID of a site's used sockets and gathers the UIDs of the
 * passed ones in a JSON record. SaveUID copies the incoming bytes and settles the swap settings,
 * then takes the file's lock and goes through the sockets, turning each passed UID into text,
 * reordering it with SwapUID and writing the line. Open builds the path from the project name and
 * the local time and leaves the opening to OpenFile.
 */
#include "CUIDLog.h"
#include "common/platform/AppDir.h"
#include "CMultiCfg.h"
#include "CSysLog.h"
#include "common/platform/IniFile.h"
#include "common/ReturnCodes.h"

#include <json/json.h>

#include <new>
#include <vector>

CUIDLog::~CUIDLog()
{
    Close();
}

CString CUIDLog::CfgPath() const
{
    return m_cfgPath.IsEmpty() ? CString(AppDir() + "/MultiCfg.ini") : m_cfgPath;
}

void CUIDLog::Open(const CString& projectName)
{
    CString path;
    path.Format("%s/log/UID/UID_%s_%s.txt", AppDir().c_str(), CSysLog::FileNamePart(projectName).GetString(),
                CSysLog::FileTimeStamp().GetString());
    OpenFile(path);
}

int CUIDLog::OpenFile(const CString& path)
{
    if (!m_file.Open(path)) {
        PrintLog(LOG_ERROR, "Creat UID Log File Failed, UID Output File Path Not Exist!");
        return 0;
    }
    PrintLog(LOG_WARNING, "UID Output File:%s", path.GetString());
    return 1;
}

void CUIDLog::Close() { m_file.Close(); }

bool CUIDLog::IsOpen() { return m_file.IsOpen(); }

int CUIDLog::GetLineNumber() { return m_file.GetLineNumber(); }

void CUIDLog::WriteLine(const CString& text) { m_file.WriteLine(text); }

void CUIDLog::SwapUID(int n, CString& text, int endType, int unit)
{
    if (n <= 0 || endType == 1 || unit <= 1) return;
    const std::string& s = text.str();
    if (s.size() < size_t(n) * 2) return;
    std::string out;
    out.reserve(size_t(n) * 2);
    // Two characters move together as one byte: with n = 4 and unit = 8 the text 01020304 becomes
    // 04030201.
    if (unit >= n) {
        for (int i = n - 1; i >= 0; --i) out.append(s, size_t(i) * 2, 2);
    } else if (n % unit == 0) {
        // The groups keep their places and only the bytes inside each are turned round: with n = 4
        // and unit = 2, 01020304 becomes 02010403.
        for (int g = 0; g < n; g += unit)
            for (int i = g + unit - 1; i >= g; --i) out.append(s, size_t(i) * 2, 2);
    } else {
        return;
    }
    text = CString(out);
}

int CUIDLog::SaveUID(CString& out, const char* siteName, uint16_t uidLen, uint8_t usedMask, uint8_t passMask,
                     const uint8_t* uidData, int useProjectSetting, const UIDSetting& projectSetting)
{
    PrintLog(LOG_NORMAL, "Saving UID To Local File...");
    if (uidLen > 0 && !uidData) return rcode::kFailed;
    // The copy is made before the lock is taken, so running out of memory here returns with no
    // line written.
    std::vector<uint8_t> uids;
    try {
        uids.assign(uidData, uidData + size_t(uidLen) * 8);
    } catch (const std::bad_alloc&) {
        return rcode::kFailed;
    }

    int endType, swapUnit;
    // The project's own settings win, then the settings record, then the settings file; they are
    // settled once, so the whole site is swapped alike.
    if (useProjectSetting) {
        endType = projectSetting.endType;
        swapUnit = projectSetting.swapUnit;
    } else if (m_cfg) {
        endType = m_cfg->EndType;
        swapUnit = m_cfg->SwapUnit;
    } else {
        endType = IniGetInt(CfgPath(), "UID", "EndType", 0);
        swapUnit = IniGetInt(CfgPath(), "UID", "SwapUnit", 0);
    }

    Json::Value record(Json::objectValue);
    record["SiteAlias"] = "testkeyvalue";
    record["SiteSN"] = "testkeyvalue";
    Json::Value info(Json::arrayValue);
    bool anyPassed = false;
    static const char* hex = "0123456789ABCDEF";

    // The whole site goes in under the lock, so two sites' lines never mix.
    std::lock_guard<std::mutex> l(m_file.Lock());
    for (int n = 0; n < 8; ++n) {
        if (!(usedMask & (1u << n))) continue;
        const char* result = "FAIL,";
        CString lenPart("LEN:0,");
        CString uid;
        bool passed = (passMask & (1u << n)) != 0;
        if (passed) {
            result = "PASS,";
            lenPart.Format("LEN:%d,", uidLen);
            // The UIDs lie packed by their length, not in fixed slots: with uidLen 16, socket 2
            // starts at byte 32.
            const uint8_t* p = uids.data() + size_t(n) * uidLen;
            for (int i = 0; i < uidLen; ++i) {
                uid += hex[p[i] >> 4];
                uid += hex[p[i] & 0x0F];
            }
        }
        if (!uid.IsEmpty()) SwapUID(uidLen, uid, endType, swapUnit);

        CString line;
        if (IniGetInt(CfgPath(), "UID", "UIDContentMode", 0) == 1)
            line.Format("[Site:%s]Skt=%d: RESULT:%s%sUID:%s", siteName ? siteName : "", n + 1, result,
                        lenPart.GetString(), uid.GetString());
        else
            line.Format("RESULT:%s%sUID:%s", result, lenPart.GetString(), uid.GetString());
        if (passed) {
            Json::Value one(Json::objectValue);
            one["SKTIDX"] = n + 1;
            one["UID"] = uid.str();
            info.append(one);
            anyPassed = true;
        }
        // The lock is already held for the whole site, hence the variant for callers that hold it.
        m_file.WriteLineLocked(line);
    }
    // When no socket passed, out keeps whatever the caller had in it.
    if (anyPassed) {
        record["UIDInfo"] = info;
        Json::StyledWriter w;
        out = CString(w.write(record));
    }
    return rcode::kOk;
}
