#include "CReporter.h"
#include "devlink/SITEINFO.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"

#include <json/json.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

CReporter& CReporter::GetInstance()
{
    static CReporter instance;
    return instance;
}

CReporter::~CReporter()
{
    // At exit the model lets go of its logger before the logger's owner goes.
    {
        std::lock_guard<std::mutex> l(m_infoLock);
        m_log = nullptr;
    }
    ResetProject();
}

void CReporter::Log(int level, const char* fmt, ...) const
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> l(m_infoLock);
    if (m_log) m_log->PrintLog(level, "%s", text);
}

void CReporter::SetLogger(CLogMsg* log)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_log = log;
}

// ---- Project information

void CReporter::ResetProject()
{
    Clear();
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info = ReportProjectInfo();
    m_manufacture.Empty();
}

void CReporter::SetProjectLoadInfo(const CString& projectPath)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.projectName = projectPath;
    m_info.timeWhenLoad.Format("%d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                               st.wSecond);
    m_info.execPC = host;
}

void CReporter::SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                                    const CString& description, const CString& buildOn, CLogMsg* log)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.buildVersion = version;
    m_info.buildTime = time;
    m_info.author = author;
    m_info.description = description;
    m_info.buildOn = buildOn;
    m_log = log;
}

void CReporter::SetProjectChecksum(const CString& checksum, const CString& type)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.checksum = checksum;
    m_info.checksumType = type;
}

void CReporter::SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                                   const CString& adapter)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_manufacture = manufacture;
    m_info.chipName = chipName;
    m_info.package = package;
    m_info.adapter = adapter;
}

void CReporter::SetFuncMode(const CString& funcMode, const CString& commandSequence)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.funcMode = funcMode;
    m_info.commandSequence = commandSequence;
}

void CReporter::SetCurrentTime(const CString& time)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.currentTime = time;
}

ReportProjectInfo CReporter::GetProjectInfo() const
{
    std::lock_guard<std::mutex> l(m_infoLock);
    return m_info;
}

CString CReporter::GetProjectName() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.projectName; }
CString CReporter::GetBuildVersion() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.buildVersion; }
CString CReporter::GetManufacture() const { std::lock_guard<std::mutex> l(m_infoLock); return m_manufacture; }
CString CReporter::GetChipName() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.chipName; }
CString CReporter::GetPackage() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.package; }
CString CReporter::GetAdapter() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.adapter; }
CString CReporter::GetChecksum() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.checksum; }
CString CReporter::GetChecksumType() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.checksumType; }

namespace {
CString Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return CString(Json::writeString(w, v));
}

// The file's own name without folder and extension.
std::string FileTitle(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
} // namespace

CString CReporter::GetLoadProjectJson(const CString& projectID) const
{
    Json::Value root(Json::objectValue);
    root["ProjectID"] = projectID.str();
    {
        std::lock_guard<std::mutex> l(m_infoLock);
        root["ProjectName"] = FileTitle(m_info.projectName.str());
        root["ProjectPath"] = m_info.projectName.str();
        root["LoadTime"] = m_info.timeWhenLoad.str();
        root["HostName"] = m_info.execPC.str();
        root["ChipName"] = m_info.chipName.str();
        root["Manufacture"] = m_manufacture.str();
        root["Package"] = m_info.package.str();
        root["Adapter"] = m_info.adapter.str();
        root["BuildVersion"] = m_info.buildVersion.str();
    }
    return Compact(root);
}

CString CReporter::GetTaskDoneJson(const CString& projectID, const CString& sncID, const CString& finishFlag) const
{
    Json::Value root(Json::objectValue);
    root["ProjectID"] = projectID.str();
    root["SNCID"] = sncID.str();
    root["FinishFlag"] = finishFlag.str();
    root["OverallStatistics"] = Json::Value(Json::objectValue);
    return Compact(root);
}

CString CReporter::GetBasicInfoJson() const
{
    Json::Value root(Json::objectValue);
    {
        std::lock_guard<std::mutex> l(m_infoLock);
        root["Manufacture"] = m_manufacture.str();
        root["ChipName"] = m_info.chipName.str();
        root["Package"] = m_info.package.str();
        root["Adapter"] = m_info.adapter.str();
    }
    return Compact(root);
}

// ---- Site statistics

int CReporter::AddSite(const SITEINFO* site)
{
    if (!site) return rcode::report::kNoRecord;
    std::lock_guard<std::mutex> l(m_reportLock);
    if (m_reportMap.count(site->strSN)) return rcode::kOk;
    try {
        SiteReport& r = m_reportMap[site->strSN];
        r.sn = site->strSN;
        r.alias = site->strAlias;
        r.sockets = site->sktCount;
    } catch (const std::bad_alloc&) {
        m_reportMap.erase(site->strSN);
        return rcode::report::kNoMemory;
    }
    return rcode::kOk;
}

BottomBoardInfo CReporter::BottomBoardOf(const SITEINFO& site)
{
    BottomBoardInfo b;
    b.state = site.iBottomBoard;
    std::memcpy(b.name, site.szBottomName, sizeof b.name);
    b.name[sizeof b.name - 1] = 0;
    b.serial = site.qwBottomUID;
    return b;
}

void CReporter::UpdateBottomBoard(const CString& siteSN, const BottomBoardInfo& board)
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    if (it == m_reportMap.end() || it->second.bottomBoard.serial == board.serial) return;
    it->second.bottomBoard = board;
}

int CReporter::UpdateSite(const CString& siteSN, const uint32_t* codes, const AdapterRecord* adapters, int count)
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    if (it == m_reportMap.end()) {
        Log(2, "Reporter UpdateSite Fail, %s Not Add in ReportMap", siteSN.GetString());
        return rcode::report::kNoRecord;
    }
    SiteReport& site = it->second;
    if (!codes || !adapters) return rcode::kOk;
    if (count > 8) count = 8;
    for (int i = 0; i < count; ++i) {
        std::vector<AdapterStat>& list = site.adapters[i];
        AdapterStat* entry = nullptr;
        for (AdapterStat& a : list)
            if (a.serial == adapters[i].serial) {
                entry = &a;
                break;
            }
        if (!entry) {
            // A socket without an adapter counts nowhere.
            if (adapters[i].serial == UINT64_MAX) continue;
            list.push_back(AdapterStat());
            entry = &list.back();
            entry->serial = adapters[i].serial;
        }
        entry->currentCounter = adapters[i].current;
        entry->limitCounter = adapters[i].limit;
        entry->failCounter = adapters[i].failCount;
        const uint32_t code = codes[i];
        if (code == kReportCodePass) {
            ++entry->pass;
            ++site.pass;
        } else if (code & kReportCodeFailBit) {
            ++entry->fail;
            ++site.fail;
            ++entry->failures[code];
        } else if (code != 0) {
            Log(1, "Reporter UpdateSite %s, SKT[%d] ErrCodeNotSupport=0x%X", site.alias.GetString(), i + 1, code);
        }
    }
    return rcode::kOk;
}

int CReporter::GetSiteCounters(const CString& siteSN, uint32_t& pass, uint32_t& fail) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    if (it == m_reportMap.end()) return rcode::report::kNoRecord;
    pass = it->second.pass;
    fail = it->second.fail;
    return rcode::kOk;
}

int CReporter::Clear()
{
    {
        std::lock_guard<std::mutex> l(m_reportLock);
        m_reportMap.clear();
    }
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.funcMode.Empty();
    m_info.commandSequence.Empty();
    return rcode::kOk;
}

int CReporter::GetSocketTotals(const SiteReport& site, int socket, uint32_t& pass, uint32_t& fail)
{
    pass = fail = 0;
    if (socket < 0 || socket >= 8) return rcode::kOk;
    for (const AdapterStat& a : site.adapters[socket]) {
        if (a.serial == UINT64_MAX) continue;
        pass += a.pass;
        fail += a.fail;
    }
    return rcode::kOk;
}

float CReporter::Yield(uint32_t pass, uint32_t fail)
{
    const uint64_t total = uint64_t(pass) + fail;
    if (total == 0) return 0.0f;
    return float(double(pass) * 100.0 / double(total));
}

void CReporter::VisitSites(const std::function<void(const SiteReport&)>& visit) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    for (const auto& kv : m_reportMap) visit(kv.second);
}

bool CReporter::GetSite(const CString& siteSN, SiteReport& out) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    if (it == m_reportMap.end()) return false;
    out = it->second;
    return true;
}

bool CReporter::FindSite(const CString& sn, CString* alias) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(sn);
    if (it == m_reportMap.end()) return false;
    if (alias) *alias = it->second.alias;
    return true;
}

size_t CReporter::SiteCount() const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    return m_reportMap.size();
}
