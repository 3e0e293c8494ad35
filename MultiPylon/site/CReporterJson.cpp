// The report model published as JSON documents: the report document (the
// JSON report file and the customer plug-in's input), the task-done and
// load-project events and the basic information of the remote project
// reply. Styled text, members sorted by key; an array member exists only
// once something was appended to it. The documents are written straight
// from the model: a report of many sites is large, and a Json::Value tree of
// it cost far more than the text itself. Only the imported-files record,
// which the project keeps as a Json::Value, is embedded as one.
#include "CReporter.h"
#include "CStyledJsonWriter.h"
#include "ReportFormat.h"

#include "common/CSysLog.h"
#include "devlink/CDevMng.h"
#include "devlink/ErrorCode.h"
#include "project/CProjInfo.h"

#include <json/json.h>

#include <cstdio>

namespace {
// The connected site of that serial number, compared without regard to case.
SiteRef FindConnected(const SiteList& sites, const CString& sn)
{
    for (const SiteRef& s : sites)
        if (s && s->strSN.CompareNoCase(sn.GetString()) == 0) return s;
    return nullptr;
}

// The project information members, in key order.
struct InfoMember {
    // Text of the JSON member name, written as it stands; the table below depends on how these
    // names sort.
    const char* key;
    // Pointer to member, so one loop can read any of these fields from whichever ReportProjectInfo
    // it is given.
    CString ReportProjectInfo::*field;
};
// Table order is output order, since the loops write the entries one after another without
// sorting. A new entry has to go at its sorted place, as "BuildOn", "BuildTime", "BuildVersion"
// do. It then also appears in GetBasicInfoJson, unless its key is added to the names skipped
// there.
constexpr InfoMember kInfoMembers[] = {
    {"Adapter", &ReportProjectInfo::adapter},
    {"Author", &ReportProjectInfo::author},
    {"BuildOn", &ReportProjectInfo::buildOn},
    {"BuildTime", &ReportProjectInfo::buildTime},
    {"BuildVersion", &ReportProjectInfo::buildVersion},
    {"CheckSum", &ReportProjectInfo::checksum},
    {"CheckSumType", &ReportProjectInfo::checksumType},
    {"ChipName", &ReportProjectInfo::chipName},
    {"CommandSequence", &ReportProjectInfo::commandSequence},
    {"CurrentTime", &ReportProjectInfo::currentTime},
    {"Description", &ReportProjectInfo::description},
    {"ExecPC", &ReportProjectInfo::execPC},
    {"FuncMode", &ReportProjectInfo::funcMode},
    {"Package", &ReportProjectInfo::package},
    {"ProjectName", &ReportProjectInfo::projectName},
    {"TimeWhenLoad", &ReportProjectInfo::timeWhenLoad},
};

// The view borrows the string's characters, so the CString has to outlive the writer call that
// receives it.
std::string_view View(const CString& s) { return s.str(); }
} // namespace

// Writes a complete object as the value of a key the caller has already written. m_infoLock is
// held throughout, so all fields come from the same state of the project information.
void CReporter::WriteBasicInformation(CStyledJsonWriter& w) const
{
    std::lock_guard<std::mutex> l(m_infoLock);
    w.BeginObject();
    for (const InfoMember& m : kInfoMembers) w.Member(m.key, View(m_info.*m.field));
    w.EndObject();
}

// The caller has already written the key, so a value must follow in either case: the record, or
// null when there is no project or it holds no such information. m_sourceLock keeps the project
// pointer unchanged while it is used.
void CReporter::WriteFileImport(CStyledJsonWriter& w) const
{
    std::lock_guard<std::mutex> l(m_sourceLock);
    if (m_project && m_project->m_dataBuffer.IsMultiFilesInfoPresent()) {
        Json::Value files;
        m_project->m_dataBuffer.GetMultiFilesInfoJson(files);
        w.Value(files);
    } else {
        w.Null();
    }
}

// Works in two phases: it first refreshes the connected sites' adapter counters without the report
// lock, then writes everything under that lock. The mutexes taken here are not recursive, so a
// caller must hold neither m_sourceLock nor m_reportLock.
void CReporter::WriteOverallStatistics(CStyledJsonWriter& w) const
{
    CDevMng* devices;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        // Only the pointer is taken under the lock, so m_sourceLock is free again before the
        // exchanges with the programmers begin.
        devices = m_devices;
    }
    // The refresh exchanges run before the report lock is taken: a site's
    // link may be inside a command that is counting into this model.
    std::map<CString, SiteRef> live;
    // With any other setting the map stays empty, and the socket entries below carry no Current,
    // FailCnt or Limited.
    if (devices && devices->m_cfg.CntInfoEn == 1) {
        std::vector<CString> sns;
        {
            std::lock_guard<std::mutex> l(m_reportLock);
            // The serial numbers are copied because the map may change as soon as the lock is
            // released.
            for (const auto& kv : m_reportMap) sns.push_back(kv.first);
        }
        const SiteList connected = devices->SnapshotSites(DEVLIST_CONNECTED);
        for (const CString& sn : sns) {
            SiteRef site = FindConnected(connected, sn);
            // A site that is no longer connected keeps its place in the report, only without live
            // counters.
            if (!site) continue;
            devices->RefreshAdapterCounters(*site, false);
            // Keyed by the report's own spelling of the serial number, because the lookup below is
            // exact while FindConnected ignores case. Keeping the reference also holds on to the
            // record until it is written.
            live[sn] = site;
        }
    }

    // A report repeats a few error codes many times; each text is looked up once.
    std::map<uint32_t, CString> texts;
    // Returning a reference is sound because a std::map does not move its entries when others are
    // inserted.
    auto errorText = [&texts](uint32_t code) -> const CString& {
        auto it = texts.find(code);
        if (it == texts.end()) it = texts.emplace(code, GetErrorCodeText(code)).first;
        return it->second;
    };

    // Held to the end, so the grand totals and the site entries describe the same counts. A site
    // added since the refresh is simply written without live counters.
    std::lock_guard<std::mutex> l(m_reportLock);
    // Summed in a pass of their own because Fail and Pass sort before SiteStatistics and must be
    // written ahead of the sites.
    uint32_t pass = 0, fail = 0;
    for (const auto& kv : m_reportMap) {
        pass += kv.second.pass;
        fail += kv.second.fail;
    }
    w.BeginObject();
    w.Member("Fail", fail);
    w.Member("Pass", pass);
    if (!m_reportMap.empty()) {
        w.Key("SiteStatistics");
        w.BeginArray();
    }
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        auto found = live.find(kv.first);
        const SITEINFO* record = found == live.end() ? nullptr : found->second.get();
        AdapterTable adapters{};
        if (record) adapters = record->Adapters();
        // Limits the count to the eight elements of the arrays below: -1 gives 0, and 12 gives 8.
        const int sockets = r.sockets < 0 ? 0 : (r.sockets > 8 ? 8 : r.sockets);
        uint32_t socketPass[8] = {}, socketFail[8] = {};
        bool anyFailure = false;
        for (int i = 0; i < sockets; ++i) {
            // Collected for all sockets up front, because both FailStatus and the later
            // SKTStatistics need them, and because the writer needs to know beforehand whether
            // FailStatus will have an element.
            GetSocketTotals(r, i, socketPass[i], socketFail[i]);
            if (socketFail[i] == 0) continue;
            for (const AdapterStat& a : r.adapters[i]) anyFailure = anyFailure || !a.failures.empty();
        }

        w.BeginObject();
        // A serial with all bits set marks a site without a bottom board.
        w.Member("BottomBoard", r.bottomBoard.serial == UINT64_MAX ? std::string("None") : Hex16(r.bottomBoard.serial));
        w.Member("Fail", r.fail);
        if (anyFailure) {
            w.Key("FailStatus");
            w.BeginArray();
            for (int i = 0; i < sockets; ++i) {
                // The same condition as in the scan above; the two must stay alike, or the array
                // could be opened and left empty.
                if (socketFail[i] == 0) continue;
                for (const AdapterStat& a : r.adapters[i])
                    for (const auto& f : a.failures) {
                        std::string code;
                        AppendCodeText(code, f.first);
                        w.BeginObject();
                        w.Member("ADPSN", Hex16Text(a.serial).View());
                        w.Member("Counter", f.second);
                        w.Member("ErrMsg", View(errorText(f.first)));
                        w.Member("ErrNo", code);
                        // Sockets count from 0 in the model and from 1 in the document, so index 0
                        // is written as 1.
                        w.Member("SKTIdx", i + 1);
                        w.EndObject();
                    }
            }
            w.EndArray();
        }
        w.Member("Pass", r.pass);
        if (sockets > 0) {
            w.Key("SKTStatistics");
            w.BeginArray();
            for (int i = 0; i < sockets; ++i) {
                w.BeginObject();
                if (!r.adapters[i].empty()) {
                    w.Key("AdpInfo");
                    w.BeginArray();
                    for (const AdapterStat& a : r.adapters[i]) {
                        w.BeginObject();
                        w.Member("AdpSN", Hex16Text(a.serial).View());
                        w.Member("Fail", a.fail);
                        w.Member("Pass", a.pass);
                        w.EndObject();
                    }
                    w.EndArray();
                }
                // Without a live record these counters are left out, so a reader can tell "not
                // known" from a real zero. The test is repeated below because Fail sorts between
                // Current and FailCnt.
                if (record) w.Member("Current", adapters.records[i].current);
                w.Member("Fail", socketFail[i]);
                if (record) {
                    w.Member("FailCnt", adapters.records[i].failCount);
                    w.Member("Limited", adapters.records[i].limit);
                }
                w.Member("Pass", socketPass[i]);
                w.Member("SKTIdx", i + 1);
                w.EndObject();
            }
            w.EndArray();
        }
        w.Member("SiteAlias", View(r.alias));
        w.Member("SiteSN", View(r.sn));
        w.Member("Total", r.pass + r.fail);
        w.Member("YieldRate", YieldText(r.pass, r.fail));
        w.EndObject();
    }
    // Matches the opening condition above; the lock has been held since, so the map cannot have
    // become empty or filled in between.
    if (!m_reportMap.empty()) w.EndArray();
    w.Member("Total", pass + fail);
    w.Member("YieldRate", YieldText(pass, fail));
    w.EndObject();
}

// Writes the adapter counters stored in the report model, not the live ones WriteOverallStatistics
// fetches, so no programmer is asked here. With no sites the value is null, because the caller has
// already written the key.
void CReporter::WriteSktCounter(CStyledJsonWriter& w) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    if (m_reportMap.empty()) {
        w.Null();
        return;
    }
    w.BeginArray();
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        w.BeginObject();
        bool any = false;
        // Checks every socket slot, whatever the site's socket count says, and the loop below
        // covers the same eight. This decides whether AdpCounter gets an element and may be
        // opened.
        for (const auto& socket : r.adapters) any = any || !socket.empty();
        if (any) {
            w.Key("AdpCounter");
            w.BeginArray();
            for (int i = 0; i < 8; ++i)
                for (const AdapterStat& a : r.adapters[i]) {
                    w.BeginObject();
                    w.Member("AdpSN", Hex16Text(a.serial).View());
                    w.Member("Current", a.currentCounter);
                    w.Member("FailCnt", a.failCounter);
                    w.Member("Limited", a.limitCounter);
                    w.Member("SKTIdx", i + 1);
                    w.EndObject();
                }
            w.EndArray();
        }
        w.Member("BottomBoard", Hex16(r.bottomBoard.serial));
        w.Member("SiteAlias", View(r.alias));
        w.Member("SiteSN", View(r.sn));
        w.EndObject();
    }
    w.EndArray();
}

// Each section takes and releases its own locks, so the document is not one snapshot: a result
// counted after OverallStatistics was written can still show up in SktCounter. The result is
// always 0.
int CReporter::GetReportJson(std::string& out) const
{
    out.clear();
    // Reserves the size of the previous report plus an eighth, to avoid regrowing the text: after
    // 8000 bytes, 9000 are reserved. A hint of 0 reserves nothing.
    out.reserve(m_jsonSizeHint + m_jsonSizeHint / 8);
    CStyledJsonWriter w(out);
    w.BeginObject();
    w.Key("BasicInformation");
    WriteBasicInformation(w);
    w.Key("FileImport");
    WriteFileImport(w);
    w.Key("OverallStatistics");
    WriteOverallStatistics(w);
    w.Member("ReportTime", ReportTimeText(Now()));
    w.Key("SktCounter");
    WriteSktCounter(w);
    w.EndObject();
    w.Finish();
    m_jsonSizeHint = out.size();
    return 0;
}

// Carries the same statistics section as the report, so with the counter setting on, this call
// also exchanges data with the connected programmers and can take as long as they do.
CString CReporter::GetTaskDoneJson(const CString& projectID, const CString& sncID, const CString& finishFlag) const
{
    std::string out;
    CStyledJsonWriter w(out);
    w.BeginObject();
    w.Member("FinishFlag", View(finishFlag));
    w.Key("OverallStatistics");
    WriteOverallStatistics(w);
    w.Member("ProjectID", View(projectID));
    w.Member("SNCID", View(sncID));
    w.EndObject();
    w.Finish();
    return CString(out);
}

CString CReporter::GetLoadProjectJson(CSysLog& events, const CString& projectID) const
{
    CString config;
    // The events are joined before writing starts; the result goes in as one JSON string under
    // Config, not as nested JSON.
    events.JoinEvents(config);
    std::string out;
    CStyledJsonWriter w(out);
    w.BeginObject();
    w.Key("BasicInformation");
    WriteBasicInformation(w);
    w.Member("Config", View(config));
    w.Key("FileImport");
    WriteFileImport(w);
    w.Member("ProjectID", View(projectID));
    w.Member("SKT1Pos", "LB");
    w.EndObject();
    w.Finish();
    return CString(out);
}

CString CReporter::GetBasicInfoJson() const
{
    // The project information without project name, current time and
    // command sequence, and the imported files in their key order.
    const ReportProjectInfo info = GetProjectInfo();
    std::string out;
    CStyledJsonWriter w(out);
    w.BeginObject();
    for (const InfoMember& m : kInfoMembers) {
        // As a string_view, the comparisons below compare the text; with a plain const char* they
        // would compare addresses.
        const std::string_view key = m.key;
        if (key == "CommandSequence" || key == "CurrentTime" || key == "ProjectName") continue;
        // FileImport is not in the table, so it is slipped in at its sorted place, after ExecPC
        // and before FuncMode. Removing or renaming the FuncMode entry would silently drop it.
        if (key == "FuncMode") {
            w.Key("FileImport");
            WriteFileImport(w);
        }
        w.Member(key, View(info.*m.field));
    }
    w.EndObject();
    w.Finish();
    return CString(out);
}
