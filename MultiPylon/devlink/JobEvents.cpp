/*
 * Turns a job on a site into a JSON record, writes it to the system-event log at start and end,
 * and folds the sockets' result words into codes, counters and commits. BuildCmdEventJson makes
 * the text and PushCmdEvent wraps it as an event. CommitSecureResult handles the sockets first and
 * pushes the "CMDDONE" event last. A finished record uses up the site's VID entry, so a record
 * built after it no longer finds that entry.
 */
#include "JobEvents.h"
#include "common/ShownText.h"
#include "AdapterEnable.h"
#include "CDevMng.h"
#include "CPylonDev.h"
#include "ISecureCommit.h"
#include "SITEINFO.h"
#include "SiteInfoReader.h"
#include "project/CProjInfo.h"
#include "common/JsonText.h"

#include <json/json.h>

#include <cinttypes>

namespace {

constexpr uint32_t kOpProgram = 66;

bool ParseJson(const CString& text, Json::Value& root)
{
    return !text.IsEmpty() && ParseJsonText(text, root);
}

// A whole number other than 0 is true. Text such as "true", a fraction such as 0.5 and null all
// read as false.
bool AsBool(const Json::Value& v)
{
    if (v.isBool()) return v.asBool();
    if (v.isIntegral()) return v.asLargestInt() != 0;
    return false;
}

// The element's VID as text: a text as it is, anything else (a number, an
// object) as its compact JSON, nothing for null.
std::string VidText(const Json::Value& v)
{
    if (v.isString()) return v.asString();
    if (v.isNull()) return std::string();
    // An empty indentation puts the output on one line, so an object stays a single text value
    // inside the job record.
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// The first entry whose SKT is a whole number equal to the socket number ends the search, even
// when it has no VID and so gives an empty text. An SKT written as text never matches.
std::string FindVid(const Json::Value& list, int socketNumber)
{
    if (!list.isArray()) return std::string();
    for (const Json::Value& e : list) {
        if (!e.isObject() || !e.isMember("SKT")) continue;
        const Json::Value& skt = e["SKT"];
        if (!skt.isIntegral() || skt.asLargestInt() != socketNumber) continue;
        return VidText(e["VID"]);
    }
    return std::string();
}

} // namespace

CString GetOpName(uint32_t operation)
{
    switch (operation) {
    case 53: return SHOWN_TEXT("Blank Check");
    case 61: return SHOWN_TEXT("Read");
    case 63: return SHOWN_TEXT("Secure");
    case 65: return SHOWN_TEXT("Erase");
    case 66: return SHOWN_TEXT("Program");
    case 67: return SHOWN_TEXT("Verify");
    case 68: return SHOWN_TEXT("Illegal Check");
    default: return CString();
    }
}

CString NewCmdExecID(CProjInfo& project)
{
    CString id;
    id.Format("%" PRIX64, project.NewID());
    return id;
}

// Upper and lower case are equal here. None makes the commit stop without logging.
SecureSolution SecureSolutionOf(const CString& name)
{
    if (name.CompareNoCase("VOZODI") == 0) return SecureSolution::Vozodi;
    if (name.CompareNoCase("QUARVEN_MET") == 0) return SecureSolution::QuarvenMet;
    return SecureSolution::None;
}

int BuildCmdEventJson(CPylonDev* link, uint32_t operation, CString& out, bool done, const int32_t* results,
                      SktNumbering numbering)
{
    const CString name = GetOpName(operation);
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site || !site->Link()) return 0;
    CProjInfo& project = GProjInfo();

    CString vidText;
    // The raw text is kept beside the parsed value because the erase at the end hands it back to
    // name the entry this record was built from.
    const bool hasVid = project.GetChipVIDInfo(site->strSN, vidText) == 1;
    Json::Value vid;
    bool vidList = false, swap = false;
    // Text that is no JSON object leaves both flags false: the record is still built, with an
    // empty ICVID for each socket.
    if (hasVid && ParseJson(vidText, vid) && vid.isObject()) {
        vidList = vid.isMember("VIDInfo");
        if (vid.isMember("Swap")) swap = AsBool(vid["Swap"]);
    }

    Json::Value root(Json::objectValue);
    root["SiteSN"] = site->strSN.str();
    root["ProjectID"] = project.m_strLoadID.str();
    root["SNCID"] = "";
    root["Command"] = name.str();
    root["CmdExecID"] = NewCmdExecID(project).str();

    // The count is capped because the adapter records and the results have only kMaxSiteSockets
    // entries.
    const int count = site->sktCount < kMaxSiteSockets ? site->sktCount : kMaxSiteSockets;
    // One copy serves the whole loop, so the serials all come from the same state of the table.
    const AdapterTable adapters = site->Adapters();
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        if (site->SktActive(i) != 1) continue;
        // Bit i stands for position i: active sockets 0, 2 and 7 give 1 + 4 + 128, written as
        // "0x85".
        mask |= 1u << i;
        // The VID lookup number is position + 1 unless a multi-socket site asks for a swap. Then
        // the zero-based position goes into MapSocketNumber, which rewrites it in place.
        uint8_t lookup = uint8_t(i + 1);
        if (site->sktCount > 1 && swap) {
            lookup = uint8_t(i);
            MapSocketNumber(&lookup);
        }
        Json::Value skt(Json::objectValue);
        skt["Skt"] = numbering == SktNumbering::Swapped ? int(lookup) : i + 1;
        char adapter[20];
        std::snprintf(adapter, sizeof adapter, "%016" PRIX64, adapters.records[i].serial);
        skt["AdpSN"] = adapter;
        skt["ICVID"] = vidList ? FindVid(vid["VIDInfo"], lookup) : std::string();
        if (done) {
            // The chip table is keyed by zero-based position, not by the "Skt" number. A socket
            // missing from it gets no UID, Result or SNLabel member at all.
            auto chip = link->m_mapSktChip.find(i);
            if (chip != link->m_mapSktChip.end()) {
                skt["UID"] = chip->second.uid.str();
                skt["Result"] = results && results[i] == kSktPass ? "PASS" : "FAIL";
                skt["SNLabel"] = chip->second.snLabel.str();
            }
        }
        root["SKTInfo"].append(skt);
    }
    char adapterEn[16];
    std::snprintf(adapterEn, sizeof adapterEn, "0x%02X", mask);
    root["AdapterEn"] = adapterEn;
    Json::StyledWriter writer;
    out = CString(writer.write(root));

    // The VID entry of this site is used up by its job's results; a newer
    // one the remote client set meanwhile, and other sites' entries, stay.
    if (done && hasVid) project.EraseChipVIDInfo(site->strSN, vidText);
    return 1;
}

int PushCmdEvent(CPylonDev* link, const int32_t* results, uint32_t operation, bool start)
{
    // With the log off the record is not even built, so this call leaves the site's VID entry in
    // place.
    if (GDevMng().m_cfg.SysLogEnable != 1) return 0;
    CString data;
    if (!BuildCmdEventJson(link, operation, data, !start, results)) return 0;
    CProjInfo& project = GProjInfo();
    CString event;
    project.m_sysLog.MakeEvent(start ? "StartDoCmd" : "CMDDONE", data, event);
    if (!event.IsEmpty()) project.m_sysLog.WriteLine(event);
    return 0;
}

int CommitSecureResult(CPylonDev* link, uint32_t operation, uint32_t* socketCount, uint32_t* codes,
                       uint32_t* passCount, uint32_t* failCount)
{
    // Cleared before the site check, so a caller reads 0 here when there is no site. The other
    // outputs then keep their old values.
    if (codes) *codes = 0;
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site) return 0;
    if (socketCount) *socketCount = site->sktCount;
    const int count = site->sktCount < kMaxSiteSockets ? site->sktCount : kMaxSiteSockets;
    // A negative slot means the operation has no statistics: the codes are still filled in, but
    // counters, commits and the event are skipped.
    const int slot = GetOpIndex(operation);
    uint32_t out = 0;
    int32_t results[kMaxSiteSockets];
    for (int32_t& r : results) r = kSktNoResult;
    for (int i = 0; i < count; ++i) {
        const uint32_t word = site->SktResult(i);
        // Busy is tested first, so a socket still working counts as having no result. Pass is
        // tested before fail, so a word of 6 counts as a pass.
        if (word & 1) continue;
        int result;
        if (word & 2) {
            // Two bits per socket: a pass on socket 0 gives 2 and a fail on socket 1 gives 3 << 2
            // = 12, together 0xE.
            out |= 2u << (2 * i);
            result = kSktPass;
        } else if (word & 4) {
            out |= 3u << (2 * i);
            result = kSktFail;
        } else {
            continue;
        }
        if (slot < 0) continue;
        results[i] = result;
        site->CountResult(slot, result == kSktPass);
        // The commit goes by the site's current operation, while slot and event go by the
        // argument, so the site must already carry this job's operation.
        CommitSocketSecureResult(*link, link->SecurePort(), GProjInfo(), site->CurOp(), site->strSN, i, result);
    }
    if (codes) *codes = out;
    if (slot < 0) return 0;
    if (passCount) *passCount = site->PassCount(slot);
    if (failCount) *failCount = site->FailCount(slot);
    PushCmdEvent(link, results, operation, false);
    return 0;
}

void CommitSocketSecureResult(CLogMsg& log, ISecureCommit* port, CProjInfo& project, uint32_t operation,
                              const CString& siteSN, int socket, int result)
{
    if (operation != kOpProgram) return;
    CString name;
    if (!project.m_drvExt.GetSecuritySolution(name)) return;
    const SecureSolution solution = SecureSolutionOf(name);
    if (solution == SecureSolution::None) return;
    // The wording follows the chip's result and is logged before the port is looked at, so it
    // doesn't show that anything was sent.
    log.PrintLog(0, result == kSktPass ? "Commit ok to server " : "Commit ng to server ");
    const bool loaded = port && port->LoadAndInitIsOK();
    if (!loaded) log.PrintLog(0, "LoadAndInitIsOK is err ");
    // Asked even when the first check failed, so the log names both conditions. A null port fails
    // both.
    const bool ready = port && port->GetInitIsOK(solution);
    if (!ready) log.PrintLog(0, "GetInitIsOK is not ok ");
    if (!loaded || !ready) return;
    if (solution == SecureSolution::Vozodi) {
        CString socketName;
        // The name uses the zero-based position: socket 3 becomes "SKT3". The other solution gets
        // the plain number.
        socketName.Format("SKT%d", socket);
        port->WriteProgrammingRecord(siteSN, result, socketName);
    } else {
        port->ReportKeyBurnResult(siteSN, socket, result);
    }
}
