// The report model published as JSON documents: the report document (the
// JSON report file and the customer plug-in's input), the task-done and
// load-project events and the basic information of the remote project
// reply. Styled text, members sorted by key; an array member exists only
// once something was appended to it.
#include "CReporter.h"
#include "ReportFormat.h"

#include "common/CSysLog.h"
#include "devlink/CDevMng.h"
#include "devlink/ErrorCode.h"
#include "project/CProjInfo.h"

#include <json/json.h>

#include <utility>

namespace {
CString Styled(const Json::Value& v)
{
    Json::StyledWriter w;
    return CString(w.write(v));
}

// The connected site of that serial number, compared without regard to case.
SiteRef FindConnected(const SiteList& sites, const CString& sn)
{
    for (const SiteRef& s : sites)
        if (s && s->strSN.CompareNoCase(sn.GetString()) == 0) return s;
    return nullptr;
}
} // namespace

void CReporter::BasicInformationJson(Json::Value& target) const
{
    std::lock_guard<std::mutex> l(m_infoLock);
    target["ProjectName"] = m_info.projectName.str();
    target["BuildVersion"] = m_info.buildVersion.str();
    target["BuildTime"] = m_info.buildTime.str();
    target["TimeWhenLoad"] = m_info.timeWhenLoad.str();
    target["CurrentTime"] = m_info.currentTime.str();
    target["BuildOn"] = m_info.buildOn.str();
    target["ChipName"] = m_info.chipName.str();
    target["Package"] = m_info.package.str();
    target["Adapter"] = m_info.adapter.str();
    target["CheckSum"] = m_info.checksum.str();
    target["CheckSumType"] = m_info.checksumType.str();
    target["Description"] = m_info.description.str();
    target["Author"] = m_info.author.str();
    target["FuncMode"] = m_info.funcMode.str();
    target["ExecPC"] = m_info.execPC.str();
    target["CommandSequence"] = m_info.commandSequence.str();
}

void CReporter::FileImportJson(Json::Value& target) const
{
    target = Json::Value(Json::nullValue);
    std::lock_guard<std::mutex> l(m_sourceLock);
    if (m_project && m_project->m_dataBuffer.IsMultiFilesInfoPresent())
        m_project->m_dataBuffer.GetMultiFilesInfoJson(target);
}

void CReporter::GetOverallJson(Json::Value& target) const
{
    uint32_t pass = 0, fail = 0;
    {
        std::lock_guard<std::mutex> l(m_reportLock);
        for (const auto& kv : m_reportMap) {
            pass += kv.second.pass;
            fail += kv.second.fail;
        }
    }
    target["Pass"] = pass;
    target["Fail"] = fail;
    target["Total"] = pass + fail;
    target["YieldRate"] = YieldText(pass, fail);
}

void CReporter::GetSiteStatisticsJson(Json::Value& target) const
{
    CDevMng* devices;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        devices = m_devices;
    }
    // The refresh exchanges run before the report lock is taken: a site's
    // link may be inside a command that is counting into this model.
    std::map<CString, SiteRef> live;
    if (devices && devices->m_cfg.CntInfoEn == 1) {
        std::vector<CString> sns;
        {
            std::lock_guard<std::mutex> l(m_reportLock);
            for (const auto& kv : m_reportMap) sns.push_back(kv.first);
        }
        const SiteList connected = devices->SnapshotSites(DEVLIST_CONNECTED);
        for (const CString& sn : sns) {
            SiteRef site = FindConnected(connected, sn);
            if (!site) continue;
            devices->RefreshAdapterCounters(*site, false);
            live[sn] = site;
        }
    }

    std::lock_guard<std::mutex> l(m_reportLock);
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        Json::Value site(Json::objectValue);
        site["SiteSN"] = r.sn.str();
        site["SiteAlias"] = r.alias.str();
        site["Pass"] = r.pass;
        site["Fail"] = r.fail;
        site["Total"] = r.pass + r.fail;
        site["YieldRate"] = YieldText(r.pass, r.fail);
        site["BottomBoard"] = r.bottomBoard.serial == UINT64_MAX ? std::string("None") : Hex16(r.bottomBoard.serial);
        auto found = live.find(kv.first);
        const SITEINFO* record = found == live.end() ? nullptr : found->second.get();
        const int sockets = r.sockets < 0 ? 0 : (r.sockets > 8 ? 8 : r.sockets);
        for (int i = 0; i < sockets; ++i) {
            uint32_t pass = 0, fail = 0;
            GetSocketTotals(r, i, pass, fail);
            Json::Value skt(Json::objectValue);
            skt["SKTIdx"] = i + 1;
            skt["Pass"] = pass;
            skt["Fail"] = fail;
            if (record) {
                skt["Current"] = record->adapters[i].current;
                skt["Limited"] = record->adapters[i].limit;
                skt["FailCnt"] = record->adapters[i].failCount;
            }
            for (const AdapterStat& a : r.adapters[i]) {
                Json::Value adp(Json::objectValue);
                adp["AdpSN"] = Hex16(a.serial);
                adp["Pass"] = a.pass;
                adp["Fail"] = a.fail;
                skt["AdpInfo"].append(std::move(adp));
            }
            site["SKTStatistics"].append(std::move(skt));
        }
        for (int i = 0; i < sockets; ++i) {
            uint32_t pass = 0, fail = 0;
            GetSocketTotals(r, i, pass, fail);
            if (fail == 0) continue;
            for (const AdapterStat& a : r.adapters[i])
                for (const auto& f : a.failures) {
                    Json::Value e(Json::objectValue);
                    char code[16];
                    std::snprintf(code, sizeof code, "0x%04X", f.first);
                    e["SKTIdx"] = i + 1;
                    e["ADPSN"] = Hex16(a.serial);
                    e["ErrNo"] = code;
                    e["Counter"] = f.second;
                    e["ErrMsg"] = GetErrorCodeText(f.first & 0xFFFF).str();
                    site["FailStatus"].append(std::move(e));
                }
        }
        target["SiteStatistics"].append(std::move(site));
    }
}

void CReporter::GetSktCounterJson(Json::Value& target) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        Json::Value site(Json::objectValue);
        site["SiteSN"] = r.sn.str();
        site["SiteAlias"] = r.alias.str();
        site["BottomBoard"] = Hex16(r.bottomBoard.serial);
        for (int i = 0; i < 8; ++i)
            for (const AdapterStat& a : r.adapters[i]) {
                Json::Value adp(Json::objectValue);
                adp["SKTIdx"] = i + 1;
                adp["AdpSN"] = Hex16(a.serial);
                adp["Current"] = a.currentCounter;
                adp["Limited"] = a.limitCounter;
                adp["FailCnt"] = a.failCounter;
                site["AdpCounter"].append(std::move(adp));
            }
        target.append(std::move(site));
    }
}

int CReporter::GetReportJson(std::string& out) const
{
    Json::Value root(Json::objectValue);
    BasicInformationJson(root["BasicInformation"]);
    FileImportJson(root["FileImport"]);
    Json::Value overall(Json::objectValue);
    GetOverallJson(overall);
    GetSiteStatisticsJson(overall);
    root["OverallStatistics"] = std::move(overall);
    root["ReportTime"] = ReportTimeText(Now());
    root["SktCounter"] = Json::Value(Json::nullValue);
    GetSktCounterJson(root["SktCounter"]);
    out = Styled(root).str();
    return 0;
}

CString CReporter::GetTaskDoneJson(const CString& projectID, const CString& sncID, const CString& finishFlag) const
{
    Json::Value root(Json::objectValue);
    root["ProjectID"] = projectID.str();
    root["SNCID"] = sncID.str();
    root["FinishFlag"] = finishFlag.str();
    Json::Value overall(Json::objectValue);
    GetOverallJson(overall);
    GetSiteStatisticsJson(overall);
    root["OverallStatistics"] = std::move(overall);
    return Styled(root);
}

CString CReporter::GetLoadProjectJson(CSysLog& events, const CString& projectID) const
{
    Json::Value root(Json::objectValue);
    BasicInformationJson(root["BasicInformation"]);
    CString config;
    events.JoinEvents(config);
    root["Config"] = config.str();
    FileImportJson(root["FileImport"]);
    root["ProjectID"] = projectID.str();
    root["SKT1Pos"] = "LB";
    return Styled(root);
}

CString CReporter::GetBasicInfoJson() const
{
    Json::Value basic(Json::objectValue);
    BasicInformationJson(basic);
    Json::Value root(Json::objectValue);
    for (const char* key : {"BuildVersion", "BuildTime", "TimeWhenLoad", "BuildOn", "ChipName", "Package", "Adapter",
                            "CheckSum", "CheckSumType", "Description", "Author", "FuncMode", "ExecPC"})
        root[key] = basic[key];
    FileImportJson(root["FileImport"]);
    return Styled(root);
}
