// Loading a project into CProjInfo: from a file or over FTP, the end of the
// previous task, the MES checksum check, the path variables, the chip VID
// table and the tool-bar commands of the loaded project. A load that fails
// at any step leaves no project behind.
#include "CProjInfo.h"

#include "common/platform/AppDir.h"
#include "IReportFeed.h"
#include "common/CSerial.h"
#include "common/CrashDump.h"
#include "common/JsonText.h"
#include "common/LogFolders.h"
#include "common/PathText.h"
#include "common/RemoteOutput.h"
#include "common/platform/TimeUtil.h"
#include "common/CFTPReader.h"
#include "common/ReturnCodes.h"
#include "common/ShownText.h"
#include "common/platform/MsgBoxHook.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {
// "%I64XH": hexadecimal digits with an optional trailing H; 0 for an empty
// or unparsable text.
uint64_t ParseMesChecksum(const CString& text)
{
    uint64_t v = 0;
    if (std::sscanf(text.GetString(), "%" SCNx64, &v) != 1) return 0;
    return v;
}

} // namespace

uint64_t CProjInfo::NewID()
{
    std::lock_guard<std::mutex> l(m_idLock);
    // The outside generator is called one thread at a time: nothing says it
    // may be called from several at once.
    uint64_t id = 0;
    if (m_snHost && m_snHost->NextUniqueID(id)) return id;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
    // More than 4096 identifiers in one millisecond, or a clock set back,
    // borrow from the next value rather than repeat one.
    m_lastID = std::max(ms << 12, m_lastID + 1);
    return m_lastID;
}

const CMultiCfg& CProjInfo::Settings()
{
    if (m_cfg) return *m_cfg;
    if (!m_ownCfg) {
        m_ownCfg = std::make_unique<CMultiCfg>();
        m_ownCfg->Load(GetAppPath() + "/MultiCfg.ini");
    }
    return *m_ownCfg;
}

void CProjInfo::AutoSaveReport(int mode)
{
    const CMultiCfg& cfg = Settings();
    const bool exiting = mode == 0;
    // The task-done event: at close also without a project.
    if (cfg.SysLogEnable == 1 && (exiting || IsLoaded())) {
        const char* flag = exiting ? "ExitApp" : "ChangePyj";
        CString event;
        m_sysLog.MakeEvent("TASKDONE", m_report ? m_report->GetTaskDoneJson(m_strLoadID, "", flag) : CString(), event);
        if (!event.IsEmpty()) m_sysLog.WriteLine(event);
    }
    if (cfg.ReportAutoSave == 0) {
        if (!exiting) PrintLog(LOG_WARNING, "Report AutoSave Is Not Enabled");
        return;
    }
    if (!IsLoaded() || !m_report) return;
    CString path;
    const int rc = m_report->AutoSaveReport(path, m_strProjName, cfg.ReportAutoSave, cfg.ReportSaveAlone,
                                            cfg.ReportSaveFormat);
    // At close the log window and the remote clients are going: the line
    // goes to the log file only.
    const int fileOnly = exiting ? LOG_FILE_ONLY : 0;
    if (rc == rcode::kOk) PrintLog(4 | fileOnly, "Save Report %s   %s", "Pass", path.GetString());
    else if (rc == rcode::kFailed) PrintLog(LOG_ERROR | fileOnly, "Save Report %s   %s", "Fail", path.GetString());
    if (cfg.SaveAdapterInfo == 1 && m_hooks.adapterCounterReport) m_hooks.adapterCounterReport();
}

void CProjInfo::CreateProjectLogFile(const CString& path)
{
    if (Settings().CreateNewLogWhenLoadProj != 1 || m_strProjName.IsEmpty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    CString folder;
    CreateLogFolder(folder, day);
    CString file;
    file.Format("%s/log_%s_%02d-%02d-%02d.html", folder.GetString(),
                CSysLog::FileNamePart(GetFileTitleFromPath(path)).GetString(), tm.tm_hour, tm.tm_min, tm.tm_sec);
    m_log.ReopenLogFile(file);
}

int CProjInfo::ReadProject(CBinFile& file)
{
    int rc = ReadProjectHeader(file, m_header);
    if (rc == 0) rc = ReadTagDirectory(file, m_header);
    if (rc == 0) rc = ReadBufferInfo(file);
    if (rc == 0) rc = ReadChipData(file, 0);
    if (rc == 0) rc = RestoreBuffer(file);
    if (rc == 0) rc = ReadOptions(file, 1);
    if (rc == 0) rc = ReadConfig(file);
    if (rc != 0) return rc;
    const std::vector<ProjTagEntry> dir = m_tagDir;
    for (size_t i = 0; i < dir.size(); ++i) {
        rc = DispatchTag(dir[i], file);
        if (rc != 0) return rc;
        m_log.SetProgress(uint32_t(i + 1), uint32_t(dir.size()));
    }
    return 0;
}

int CProjInfo::LoadProjectFile(const CString& path)
{
    // Running jobs read the project they started with: the load waits for
    // them, and jobs started meanwhile wait for the load.
    std::lock_guard<CProjUseLock> use(m_useLock);
    ForgetEarlierChipFileFailure();
    // Settings are read afresh for every load.
    m_ownCfg.reset();
    const CMultiCfg& cfg = Settings();

    m_sysLog.ClearLastMsg();
    if (m_sysLog.InitPush() == 0) m_sysLog.ClearEvents();
    AutoSaveReport(1);
    CreateProjectLogFile(path);
    // The last project's large side files are written over by this load
    // (when it has them too) rather than deleted and made again.
    m_chipFiles.RetireFiles();
    // The SNC files of the project loaded before stay held through its
    // reset: loaded again, it keeps them, and no other program takes them
    // in between.
    if (m_snHost) m_snHost->KeepHolds();
    Reset();
    if (m_hooks.resetSitesProject) m_hooks.resetSitesProject();
    PrintLog(LOG_NORMAL, "Loading project : %s", path.GetString());

    int rc = rcode::kOk;
    CBinFile file;
    if (!file.Open(path, CBinFile::modeRead)) {
        const int err = errno;
        PrintLog(LOG_ERROR, "Open Project Error, ProjName=%s", path.GetString());
        PrintLog(LOG_ERROR, "ErrMsg=%.1024s", std::strerror(err));
        rc = rcode::projread::kOpenFailed;
    }
    if (rc == 0) {
        m_strProjName = GetFileTitleFromPath(path);
        if (m_strProjName.IsEmpty()) {
            PrintLog(LOG_ERROR, "Get Project Name Error");
            rc = rcode::projread::kNoProjectName;
        }
    }
    if (rc == 0) {
        if (m_report) {
            m_report->ResetProject();
            m_report->SetProjectLoadInfo(path);
        }
        m_strWorkFolder = GetAppPath();
        rc = ReadProject(file);
    }
    if (rc == 0) {
        m_emmcOption.PrintChecksumReport();
        if (m_drvExt.IsUIDSupported() == 1) {
            UidSetting uid;
            bool fromProject = false;
            if (GetUIDSetting(uid) == 1) {
                PrintLog(LOG_NORMAL, "The setting of uid  is from project file");
                if (uid.UIDEn == 1) {
                    fromProject = true;
                    PrintLog(LOG_WARNING, "UID Print Enable, Mode:%d, SwapEn:%s, SwapByte:%d", int(uid.UIDMODE),
                             uid.ENDTYPE == 1 ? "No" : "Yes", int(uid.SwapUnits));
                    m_uidLog.Open(m_strProjName);
                }
            }
            if (!fromProject) {
                PrintLog(LOG_NORMAL, "The setting of uid  is from ini file");
                if (cfg.UIDEn != 0) {
                    PrintLog(LOG_WARNING, "UID Print Enable, Mode:%d, SwapEn:%s, SwapByte:%d", cfg.UIDMODE,
                             cfg.EndType == 1 ? "No" : "Yes", cfg.SwapUnit);
                    m_uidLog.Open(m_strProjName);
                }
            }
        }
        rc = CheckMESChecksum();
    }
    file.Close();
    m_chipFiles.RemoveSpares();

    if (cfg.SysLogEnable == 1) {
        const uint64_t id = NewID();
        m_strLoadID.Format("%" PRIX64, id);
        m_sysLog.Open(m_strProjName);
        CString event;
        m_sysLog.MakeEvent("LOADPROJECT", (m_report ? m_report->GetLoadProjectJson(m_sysLog, m_strLoadID) : CString()), event);
        if (!event.IsEmpty()) m_sysLog.WriteLine(event);
    }

    if (rc == 0) {
        CString solution;
        if (m_drvExt.GetSecuritySolution(solution) && !solution.IsEmpty()) {
            int started = 0;
            if (m_security) {
                m_security->SetChipName(m_chipData.m_chip.name);
                started = m_security->Init(solution);
            }
            if (started == 0)
                PrintLog(LOG_ERROR, " execute the security solution of  \"%s\" failed", solution.GetString());
        }
    }
    rc = FinishLoad(rc, path, GetFileDirFromPath(path));
    if (m_snHost) m_snHost->ReleaseKeptHolds();
    return rc;
}

int CProjInfo::LoadProjectFromFTP(const CString& url)
{
    std::lock_guard<CProjUseLock> use(m_useLock);
    ForgetEarlierChipFileFailure();
    m_ownCfg.reset();
    if (m_snHost) m_snHost->KeepHolds();
    Reset();

    CFTPReader ftp;
    FtpServerPara para;
    CString remotePath;
    int rc = ftp.GetFtpPara(url, para, remotePath);
    std::vector<uint8_t> data;
    if (rc == 0) {
        CString error;
        rc = ftp.FTPConnect(para, error);
        if (rc == 0) rc = ftp.DownloadFile(remotePath, data);
        ftp.FTPClose();
    }
    CBinFile file;
    if (rc == 0) {
        if (data.empty()) data.push_back(0);   // a memory file needs one byte; the header check fails on it
        std::FILE* fp = ::fmemopen(data.data(), data.size(), "rb");
        if (!fp) rc = rcode::projread::kNoMemory;
        else file.Attach(fp);
    }
    if (rc == 0) {
        PrintLog(LOG_NORMAL, "Loading project : %s", remotePath.GetString());
        m_strProjName = GetFileTitleFromPath(remotePath);
        if (m_strProjName.IsEmpty()) {
            PrintLog(LOG_ERROR, "Get Project Name Error");
            rc = rcode::projread::kNoProjectName;
        }
    }
    if (rc == 0) {
        m_strWorkFolder = GetAppPath();
        rc = ReadProject(file);
    }
    if (rc == 0) rc = CheckMESChecksum();
    file.Close();

    rc = FinishLoad(rc, url, GetFileDirFromPath(remotePath));
    if (m_snHost) m_snHost->ReleaseKeptHolds();
    return rc;
}

void CProjInfo::ForgetEarlierChipFileFailure()
{
    // The box of a failed load tells that load's own chip-file failure only:
    // one kept from before it (a creation from a template) is not this load's.
    CChipCfgFiles::Failure earlier;
    m_chipFiles.TakeFailure(earlier);
}

int CProjInfo::FinishLoad(int rc, const CString& filePath, const CString& folder)
{
    // A load brings in the buffer library and the chip's plug-ins; none of
    // them keeps a crash handler of its own (nothing to do while the program
    // has none, as in the tools and tests).
    LockUnhandledExceptionFilter();
    if (rc == 0) {
        m_strProjFilePath = filePath;
        SetPathVar("$PRJPATH", folder);
        SetPathVar("$PRJNAME", m_strProjName);
        m_bJustLoaded = 1;
        PrintLog(LOG_NORMAL, "Load Project Successfully");
    } else {
        // The run log has the reason already; the operator is told as well,
        // a load without its chip files would fail every site's set-up.
        CChipCfgFiles::Failure failure;
        if (m_chipFiles.TakeFailure(failure) && GetServerMode() == 0) {
            if (failure.folder)
                PrintMsgBox(MB_OK | MB_ICONERROR,
                            SHOWN_TEXT("Can't make the chip file folder %s (%s), the project is not loaded"),
                            failure.path.GetString(), std::strerror(failure.error));
            else
                PrintMsgBox(MB_OK | MB_ICONERROR,
                            SHOWN_TEXT("Can't write the chip file %s (%s), the project is not loaded"),
                            failure.path.GetString(), std::strerror(failure.error));
        }
        // Nothing of a half-read project may stay: not its parts, not the
        // path variables of the project it replaced.
        Reset();
        ClearPathVars();
        // Nor may a site read set up for the project it held before: with
        // no project, none is.
        if (m_hooks.clearSitesSetUp) m_hooks.clearSitesSetUp();
        PrintLog(LOG_ERROR, "Load Project Failed");
    }
    return rc;
}

int CProjInfo::CheckMESChecksum()
{
    const CString maker = Settings().GetMESManu();
    const uint64_t project = m_options.m_checksum;
    uint64_t mes = 0;
    bool mismatch = false;
    if (maker == "Dravo") {
        mes = ParseMesChecksum(m_mes.m_dravo.Checksum);
        mismatch = mes != project;
    } else if (maker == "Excel MES") {
        mes = ParseMesChecksum(m_mes.m_excel.Checksum);
        mismatch = mes != project;
    } else if (maker == "Pelkor") {
        if (!m_hooks.pelkorChecksum || !m_hooks.pelkorChecksum(mes)) return rcode::projread::kRefused;
        mismatch = uint32_t(mes) != uint32_t(project);
    } else {
        return rcode::kOk;
    }
    if (!mismatch) return rcode::kOk;
    CString text;
    text.Format("校验码不匹配，文件中的校验码为0x%" PRIX64 ",数据库中的为0x%" PRIX64, project, mes);
    PrintLog(LOG_ERROR, "%s", text.GetString());
    m_log.MsgBox(0, "%s", text.GetString());
    return rcode::projread::kRefused;
}

int CProjInfo::SetChipVIDInfo(const CString& json)
{
    Json::Value root;
    if (!ParseJsonText(json, root, &m_log) || Settings().SysLogEnable == 0) return rcode::kFailed;
    if (!root.isObject() || !root.isMember("DevSN")) {
        PrintLog(LOG_ERROR, "Parser DevSN Failed, Can't Find \"DevSN\"");
        return rcode::kFailed;
    }
    if (!root.isMember("VIDInfo")) {
        PrintLog(LOG_ERROR, "Parser VIDInfo Failed, Can't Find \"VIDInfo\"");
        return rcode::kFailed;
    }
    const Json::Value& sn = root["DevSN"];
    CString key;
    if (sn.isString()) {
        key = CString(sn.asString());
    } else {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        key = CString(Json::writeString(w, sn));
    }
    std::lock_guard<std::mutex> l(m_vidLock);
    m_chipVID.clear();
    m_chipVID[key] = json;
    return rcode::kOk;
}

int CProjInfo::TakeChipVIDInfo(const CString& devSN, CString& json)
{
    std::lock_guard<std::mutex> l(m_vidLock);
    auto it = m_chipVID.find(devSN);
    if (it == m_chipVID.end()) return 0;
    json = it->second;
    m_chipVID.erase(it);
    return 1;
}

int CProjInfo::GetChipVIDInfo(const CString& devSN, CString& json) const
{
    std::lock_guard<std::mutex> l(m_vidLock);
    auto it = m_chipVID.find(devSN);
    if (it == m_chipVID.end()) return 0;
    json = it->second;
    return 1;
}

int CProjInfo::EraseChipVIDInfo(const CString& devSN, const CString& seen)
{
    std::lock_guard<std::mutex> l(m_vidLock);
    auto it = m_chipVID.find(devSN);
    if (it == m_chipVID.end() || it->second != seen) return 0;
    m_chipVID.erase(it);
    return 1;
}

int CProjInfo::GetOperationList(std::vector<int>& list)
{
    list.push_back(0);
    list.push_back(17);
    for (const OperationEntry& op : m_options.m_ops) {
        if ((op.flags & OPENTRY_OFFERED) == 0) continue;
        int command;
        switch (op.id) {
        case SUBOP_ERASE: command = 2; break;
        case SUBOP_PROGRAM: command = 3; break;
        case SUBOP_BLANK: command = 4; break;
        case SUBOP_VERIFY: command = 5; break;
        case SUBOP_READ: command = 6; break;
        case SUBOP_SECURE: command = 7; break;
        case SUBOP_ILLEGAL: command = 8; break;
        default: return 0;
        }
        list.push_back(command);
    }
    list.push_back(17);
    if (m_spcBuff.IsFilled()) list.push_back(10);
    list.push_back(9);
    list.push_back(12);
    return 1;
}
