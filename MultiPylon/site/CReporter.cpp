#include "CReporter.h"
#include "devlink/SITEINFO.h"

#include "common/CLogMsg.h"
#include "common/PathText.h"
#include "common/platform/TimeUtil.h"

#include <json/json.h>
#include <unistd.h>

CReporter& CReporter::GetInstance()
{
    static CReporter instance;
    return instance;
}

void CReporter::ResetProject()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_manufacture.Empty();
    m_chipName.Empty();
    m_package.Empty();
    m_adapter.Empty();
    m_checksum.Empty();
    m_checksumType.Empty();
    m_projectName.Empty();
    m_projectPath.Empty();
    m_loadTime.Empty();
    for (auto& b : m_build) b.Empty();
}

void CReporter::SetProjectLoadInfo(const CString& projectPath)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::lock_guard<std::mutex> l(m_lock);
    m_projectPath = projectPath;
    m_projectName = GetFileTitleFromPath(projectPath);
    m_loadTime.Format("%d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    m_hostName = host;
}

void CReporter::SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                                    const CString& description, const CString& buildOn, CLogMsg* log)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_build[0] = version;
    m_build[1] = time;
    m_build[2] = author;
    m_build[3] = description;
    m_build[4] = buildOn;
    m_projLog = log;
}

CString CReporter::GetProjectName() const { std::lock_guard<std::mutex> l(m_lock); return m_projectName; }
CString CReporter::GetBuildVersion() const { std::lock_guard<std::mutex> l(m_lock); return m_build[0]; }

namespace {
CString Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return CString(Json::writeString(w, v));
}
} // namespace

CString CReporter::GetLoadProjectJson(const CString& projectID) const
{
    Json::Value root(Json::objectValue);
    root["ProjectID"] = projectID.str();
    {
        std::lock_guard<std::mutex> l(m_lock);
        root["ProjectName"] = m_projectName.str();
        root["ProjectPath"] = m_projectPath.str();
        root["LoadTime"] = m_loadTime.str();
        root["HostName"] = m_hostName.str();
        root["ChipName"] = m_chipName.str();
        root["Manufacture"] = m_manufacture.str();
        root["Package"] = m_package.str();
        root["Adapter"] = m_adapter.str();
        root["BuildVersion"] = m_build[0].str();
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

void CReporter::SetProjectChecksum(const CString& checksum, const CString& type)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_checksum = checksum;
    m_checksumType = type;
}

void CReporter::SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                                   const CString& adapter)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_manufacture = manufacture;
    m_chipName = chipName;
    m_package = package;
    m_adapter = adapter;
}

CString CReporter::GetBasicInfoJson() const
{
    Json::Value root(Json::objectValue);
    {
        std::lock_guard<std::mutex> l(m_lock);
        root["Manufacture"] = m_manufacture.str();
        root["ChipName"] = m_chipName.str();
        root["Package"] = m_package.str();
        root["Adapter"] = m_adapter.str();
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return CString(Json::writeString(w, root));
}

CString CReporter::GetManufacture() const { std::lock_guard<std::mutex> l(m_lock); return m_manufacture; }
CString CReporter::GetChipName() const { std::lock_guard<std::mutex> l(m_lock); return m_chipName; }
CString CReporter::GetPackage() const { std::lock_guard<std::mutex> l(m_lock); return m_package; }
CString CReporter::GetAdapter() const { std::lock_guard<std::mutex> l(m_lock); return m_adapter; }
CString CReporter::GetChecksum() const { std::lock_guard<std::mutex> l(m_lock); return m_checksum; }
CString CReporter::GetChecksumType() const { std::lock_guard<std::mutex> l(m_lock); return m_checksumType; }

void CReporter::AddSite(const SITEINFO* site)
{
    if (!site) return;
    std::lock_guard<std::mutex> l(m_lock);
    SiteEntry& e = m_sites[site->strSN];
    e.alias = site->strAlias;
    e.type = site->strType;
    e.sockets = site->sktCount;
}

bool CReporter::FindSite(const CString& sn, CString* alias) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_sites.find(sn);
    if (it == m_sites.end()) return false;
    if (alias) *alias = it->second.alias;
    return true;
}
