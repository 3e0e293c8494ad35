// The commands on sites and status: connect and release programmers,
// initialise them with the loaded project, socket enables, serial numbers,
// status, counters, adapter information and error codes.
#include "CIceServerApp.h"

#include "common/CLogMsg.h"
#include "common/JsonText.h"
#include "common/ReturnCodes.h"
#include "devlink/AdapterEnable.h"
#include "devlink/CDevMng.h"
#include "devlink/CPylonDev.h"
#include "devlink/CmdExchange.h"
#include "devlink/CmdMsg.h"
#include "devlink/SNCommands.h"
#include "project/CProjInfo.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
// A serial-number block of this size or more is not sent to the programmer.
constexpr uint32_t kMaxSNBlock = 0xFC00;
constexpr uint32_t kCmdQueryStatus = 16;
constexpr uint32_t kTagAdpCounter = 0x20000401;
constexpr uint32_t kTagAdpCounterBlocks = 0x20000403;
constexpr uint32_t kTagAdpSerials = 0x20000501;

// Stores the value least significant byte first whatever the host's byte order: 0x00000100 from
// HandleQueryStatus goes out as 00 01 00 00.
void PutU32(CmdResult& reply, uint32_t v)
{
    reply.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    reply.dataSize = 4;
}
} // namespace

// Takes only the serial number off the front of the request. The stream stays open behind it, so a
// caller can go on to read its own fields, such as the mask in HandleSetAdapterEn or the raw block
// in HandleSetSN. On a nonzero return devSN has not been filled.
int CIceServerApp::ReadSiteRequest(const CmdData& request, CSerial& in, CString& devSN)
{
    // The character set has to be in place before any text is taken from the stream.
    in.SetCharSet(m_nCharCode);
    const int rc = LoadRequest(in, request);
    if (rc != rcode::kOk) return rc;
    in >> devSN;
    return rcode::kOk;
}

// Reads text fields until the request is used up, as no count precedes them. The names are
// appended, so the caller passes an empty vector. The character set is a parameter because the
// demo path and the real path read the names differently.
int CIceServerApp::ReadAliases(const CmdData& request, int charSet, std::vector<CString>& aliases)
{
    CSerial in;
    in.SetCharSet(charSet);
    const int rc = LoadRequest(in, request);
    if (rc != 0) return rc;
    // Every alias must end inside the request: a field cut short throws,
    // which the dispatch answers with -3.
    while (in.GetLength() > 0) {
        CString alias;
        in.ReadTextField(alias);
        DebugPrint("Query To Connect:%s\n", alias.GetString());
        aliases.push_back(alias);
    }
    return rcode::kOk;
}

// On success the return value is the number of connected sites, not kOk, and the reply holds
// serial number, type and alias for the sites. An empty request walks automatically, and one with
// aliases walks for those names. If no alias comes out of the request, no walk takes place and the
// reply lists what is already connected.
int CIceServerApp::HandleSiteScanAndConnect(const CmdData& request, CmdResult& reply)
{
    if (m_nDemo != 0) return DemoScanAndConnect(request, reply);
    if (request.dataSize <= 0) {
        // The walk picks the sites that suit the loaded project's chip: it
        // waits for a project job that is changing the project.
        std::lock_guard<CCriticalSection> project(m_csProject);
        int rc = m_devices.ScanAndConnectAuto();
        if (rc != 0) return rc;
    } else {
        std::vector<CString> aliases;
        int rc = ReadAliases(request, m_nCharCode, aliases);
        if (rc != 0) return rc;
        if (!aliases.empty()) {
            // The named walk reads the loaded project's chip type as well.
            std::lock_guard<CCriticalSection> project(m_csProject);
            rc = m_devices.ScanAndConnectSites(aliases);
            if (rc != 0) return rc;
        }
    }
    CSerial out;
    out.SetCharSet(m_nCharCode);
    // The reply is built from the connected list as it stands after the walk, not from the aliases
    // the client asked for.
    const SiteList connected = m_devices.SnapshotSites(DEVLIST_CONNECTED);
    for (const SiteRef& site : connected) {
        if (!site) continue;
        out << site->strSN << site->strType << site->strAlias;
    }
    SetReply(reply, out);
    return int(connected.size());
}

// Answers in the same layout as the real scan, with the one configured DevName as the type of each
// site. With Site01 and Site02 active, an empty request lists both and returns 2, while a request
// naming only Site02 lists that one and returns 1.
int CIceServerApp::DemoScanAndConnect(const CmdData& request, CmdResult& reply)
{
    CSerial out;
    out.SetCharSet(m_nCharCode);
    const int n = m_demoCfg.ActiveSites();
    int written = 0;
    std::vector<CString> aliases;
    if (request.dataSize > 0) {
        // The aliases come in the local code page whatever the client's.
        int rc = ReadAliases(request, SERIAL_CHARSET_LOCAL, aliases);
        if (rc != 0) return rc;
    }
    for (int i = 0; i < n; ++i) {
        const VirtualSite& vs = *m_demoCfg.sites[size_t(i)];
        // An alias that matches no virtual site is passed over without an error; it only makes the
        // returned count smaller.
        if (request.dataSize > 0 && std::find(aliases.begin(), aliases.end(), vs.strAlias) == aliases.end()) continue;
        out << vs.strSN << m_demoCfg.DevName << vs.strAlias;
        ++written;
    }
    SetReply(reply, out);
    return written;
}

// The pointer belongs to m_demoCfg and is valid only until its sites are cleared. Null means an
// unknown serial number; the message has then been sent already, so callers just return kFailed.
VirtualSite* CIceServerApp::DemoSite(const CString& devSN)
{
    VirtualSite* vs = m_demoCfg.FindBySN(devSN);
    if (!vs) Output("ALL", 2, "Can't find DevSN=%s in the connected queue", devSN.GetString());
    return vs;
}

// The request is a one-byte count followed by that many serial numbers. An unknown one is reported
// and makes the whole command return kFailed, but the remaining sites are still released.
int CIceServerApp::HandleSiteDisconnect(const CmdData& request, CmdResult&)
{
    CSerial in;
    in.SetCharSet(m_nCharCode);
    int rc = LoadRequest(in, request);
    if (rc != 0) return rc;
    // Sent before the first ReleaseDev, so the main window is told while the sites are still in
    // the connected list.
    SendMainWindow(WM_SERVER_CLOSESITECTL, 0, 0);
    uint8_t n = 0;
    in >> n;
    int result = rcode::kOk;
    for (uint8_t i = 0; i < n; ++i) {
        CString sn;
        in.ReadTextField(sn);
        if (m_devices.ReleaseDev(DEVLIST_CONNECTED, sn) == 0) {
            Output("ALL", 2, "Can't find DevSN=%s in the connected queue", sn.GetString());
            result = rcode::rmt::kFailed;
        }
    }
    return result;
}

// The return value is that of StartProjectJob. The outcome for each site is not in this command's
// reply: InitSiteEnvJob hands it to SetInitResult.
int CIceServerApp::HandleInitSiteEnv(const CmdData&, CmdResult&)
{
    return StartProjectJob(TMSG_ICEINITSITEENV, "InitSiteEnv");
}

// The result is a one-byte count, then for each site its serial number and a 32-bit code, 0 for
// success and 0xFFFFFFFF for failure. In demo mode each active site reports 0. Both paths end the
// project job before they publish the result, so the job is already over when the result can be
// seen.
int CIceServerApp::InitSiteEnvJob()
{
    if (m_nDemo != 0) {
        CSerial out;
        out.SetCharSet(m_nCharCode);
        const int n = m_demoCfg.ActiveSites();
        out << uint8_t(n);
        for (int i = 0; i < n; ++i) out << m_demoCfg.sites[size_t(i)]->strSN << uint32_t(0);
        EndProjectJob();
        SetInitResult(out);
        return rcode::kOk;
    }
    // Whether a project is loaded is read in the same hold as the set-up
    // (holds nest): a load cannot come between them.
    std::shared_lock<CProjUseLock> use(m_project.m_useLock);
    const bool noProject = m_project.m_strProjFilePath.IsEmpty();
    m_devices.InitSite(m_project);
    // Released as soon as the set-up is done. What follows uses the site records and the noProject
    // value taken under the hold, so building the answer does not keep a project load waiting.
    use.unlock();
    // The list built below holds bare pointers taken from these references, so this snapshot has
    // to outlive it.
    const SiteList connected = m_devices.SnapshotSites(DEVLIST_CONNECTED);
    // The count is one byte: it says exactly how many entries follow, at
    // most 255 of them.
    std::vector<const SITEINFO*> listed;
    for (const SiteRef& site : connected)
        if (site && listed.size() < 255) listed.push_back(site.get());
    CSerial out;
    out.SetCharSet(m_nCharCode);
    out << uint8_t(listed.size());
    for (const SITEINFO* site : listed) {
        // Only the exact value 1 counts as initialised; any other value is reported as a failure.
        out << site->strSN << uint32_t(site->dwProjDownloaded == 1 ? 0 : 0xFFFFFFFFu);
        if (noProject)
            Output(site->strSN.GetString(), 2, "%s[%s] Init Failed, No project is loaded, Please load project first!",
                   site->strSN.GetString(), site->strAlias.GetString());
    }
    EndProjectJob();
    SetInitResult(out);
    return rcode::kOk;
}

// Bit k of the mask stands for socket k, counted from 0. An unknown serial number is written both
// to the client's output and to the device log, in demo mode as well as with real programmers.
int CIceServerApp::HandleSetAdapterEn(const CmdData& request, CmdResult&)
{
    // Two SetAdapterEn never interleave.
    std::lock_guard<CCriticalSection> adapter(m_csAdapter);
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    uint32_t mask = 0;
    in >> mask;
    DebugPrint("Call SetAdapterEn SN=%s, AdpEn=0x%08X", sn.GetString(), mask);
    if (m_nDemo != 0) {
        VirtualSite* vs = m_demoCfg.FindBySN(sn);
        if (!vs) {
            Output("ALL", 2, "Can't find DevSN=%s in the connected queue", sn.GetString());
            m_devices.PrintLog(0, "Can't find DevSN=%s in the connected queue", sn.GetString());
            return rcode::rmt::kFailed;
        }
        // Absent sockets keep their state whatever the mask says. With four sockets present, mask
        // 0x05 sets sockets 0 and 2 to kPass and 1 and 3 to kDisabled, while 4 to 7 stay absent. A
        // present socket's earlier state is overwritten.
        for (int k = 0; k < VirtualSite::kSockets; ++k)
            if (vs->state[k] != VirtualSite::kAbsent)
                vs->state[k] = (mask >> k) & 1 ? VirtualSite::kPass : VirtualSite::kDisabled;
        if (m_demoWindow) m_demoWindow->RefreshSites();
        return rcode::kOk;
    }
    SiteRef site = m_devices.FindSite(DEVLIST_CONNECTED, sn);
    if (!site) {
        Output("ALL", 2, "Can't find DevSN=%s in the connected queue", sn.GetString());
        m_devices.PrintLog(0, "Can't find DevSN=%s in the connected queue", sn.GetString());
        return rcode::rmt::kFailed;
    }
    // The calls below get a plain pointer taken from this handle, so the handle has to stay in
    // scope until they return.
    auto link = site->Link();
    if (!link) return rcode::rmt::kFailed;
    // An initialised site is sent the project's chip options again with the
    // new mask: a load under way finishes first.
    std::shared_lock<CProjUseLock> use(m_project.m_useLock);
    return SetAdapterEnable(&*link, mask);
}

// Replies with the mask in the bit order that HandleSetAdapterEn takes, as four bytes.
int CIceServerApp::HandleGetAdapterEn(const CmdData& request, CmdResult& reply)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    if (m_nDemo != 0) {
        VirtualSite* vs = DemoSite(sn);
        if (!vs) return rcode::rmt::kFailed;
        uint32_t mask = 0;
        // A socket counts as enabled when its state is above zero. If that holds for sockets 0 and
        // 2 only, the mask is 1 + 4 = 0x05.
        for (int k = 0; k < VirtualSite::kSockets; ++k)
            if (vs->state[k] > 0) mask |= 1u << k;
        PutU32(reply, mask);
        return rcode::kOk;
    }
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    auto link = site->Link();
    if (!link) return rcode::rmt::kFailed;
    PutU32(reply, GetAdapterEnableMask(&*link));
    return rcode::kOk;
}

// Switches the site's serial-number mode, which HandleSetSN requires to be on before it accepts a
// block. Any nonzero value means on and is passed down as 1.
int CIceServerApp::HandleEnableSN(const CmdData& request, CmdResult&)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    uint32_t enable = 0;
    in >> enable;
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    auto link = site->Link();
    if (!link) return rcode::kOk;
    // Only a repeated switch-on is skipped. A switch-off goes to the programmer even if the mode
    // is already off.
    if (enable != 0 && link->m_dwSNMode == SN_MODE_MULTIDIRECT) return rcode::kOk;
    return SetMultiDirectMode(&*link, enable != 0 ? 1 : 0);
}

// The request is the site's serial number followed by a raw block that is not parsed here; the
// stream goes to DownloadMultiDirectSN positioned at the start of that block.
int CIceServerApp::HandleSetSN(const CmdData& request, CmdResult&)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    auto link = site->Link();
    if (!link) return rcode::kOk;
    if (link->m_dwSNMode != SN_MODE_MULTIDIRECT) {
        Output("ALL", 2, "Please enable the SN for %s first", sn.GetString());
        return rcode::rmt::kFailed;
    }
    // The length is what is left behind the serial number already read, not the size of the whole
    // request.
    const uint32_t size = in.GetLength();
    // The limit itself is refused: a block of 64511 bytes is sent, one of 64512 is not.
    if (size >= kMaxSNBlock) {
        // Too large for one command: the client learns what it sent, and
        // that nothing went to the programmer.
        const uint8_t* b = in.GetData();
        // The size is at least kMaxSNBlock here, so the first and the last eight bytes both exist
        // and do not overlap.
        const uint8_t* e = b + size - 8;
        Output("ALL", 2, "Multi Set SN DataSize=%d", int(size));
        Output("ALL", 2, "BYTE[0-7]=%02X %02X %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5],
               b[6], b[7]);
        Output("ALL", 2, "Last BYTE[0-7]=%02X %02X %02X %02X %02X %02X %02X %02X", e[0], e[1], e[2], e[3], e[4],
               e[5], e[6], e[7]);
        return rcode::rmt::kFailed;
    }
    return DownloadMultiDirectSN(in, &*link);
}

// Replies with the four bytes the programmer returns. When the programmer answers with a nonzero
// status, the command still returns kOk but sets no reply data, so a client has to check the size
// before it reads a value.
int CIceServerApp::HandleQueryStatus(const CmdData& request, CmdResult& reply)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    if (m_nDemo != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PutU32(reply, 0x00000100);
        return rcode::kOk;
    }
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    auto link = site->Link();
    if (!link) return rcode::rmt::kFailed;
    // Cleared first, so that FreeCmdResult below gets defined fields even if DoCmd fails before
    // filling them.
    CMDRESULT answer{};
    rc = DoCmd(kCmdQueryStatus, &*link, nullptr, 0, &answer);
    int result = rcode::kOk;
    if (rc < 0) {
        Output(sn.GetString(), 2, "Query Status Failed");
        result = rcode::rmt::kFailed;
    } else if (answer.byStatus != 0) {
        result = rcode::kOk;
    } else if (answer.dwDataLen != 4 || !answer.pData) {
        // The payload must be exactly four bytes; a shorter or longer one is refused rather than
        // padded or cut.
        result = rcode::rmt::kFailed;
    } else {
        SetReply(reply, answer.pData, 4);
    }
    // The branches above set result instead of returning, so that the answer is released on each
    // of them.
    FreeCmdResult(&answer);
    return result;
}

// The counters do not come back through the call itself: the request flag is set, the command is
// run, and then the site's adapter table is read. This order matters, as reading the table earlier
// would give the counts from before the query. The reply is the number of adapters, then the
// current count and the limit of each.
int CIceServerApp::HandleGetSktCounter(const CmdData& request, CmdResult& reply)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    if (m_nDemo == 1) return DemoCustomFilter(sn, kTagAdpCounter);
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    // The programmer's answer stays in the site record instead of going on
    // to the client.
    site->dwCounterRequest = 1;
    if (RealCustomCmd(sn, kTagAdpCounter, 0, nullptr) != 0) return rcode::rmt::kFailed;
    CSerial out;
    const AdapterTable adapters = site->Adapters();
    // The same capped number is written and used for the loop, so the client reads as many entries
    // as follow and no record beyond kMaxSiteSockets is touched.
    const uint32_t n = std::min<uint32_t>(adapters.count, kMaxSiteSockets);
    out << n;
    for (uint32_t i = 0; i < n; ++i) out << adapters.records[i].current << adapters.records[i].limit;
    SetReply(reply, out);
    return rcode::kOk;
}

// Reads the adapter table as it stands and sends nothing to the programmer, so the caller has to
// refresh the record first, as HandleGetSktInfoExt does. With no adapters the text still has
// AdapterCnt 0 and an empty SktInfo array.
void CIceServerApp::GetSktInfoJson(const SITEINFO& site, CSerial& stream)
{
    const AdapterTable adapters = site.Adapters();
    const uint32_t n = std::min<uint32_t>(adapters.count, kMaxSiteSockets);
    Json::Value root(Json::objectValue);
    root["AdapterCnt"] = Json::UInt(n);
    Json::Value list(Json::arrayValue);
    for (uint32_t i = 0; i < n; ++i) {
        const AdapterRecord& a = adapters.records[i];
        char id[24];
        // Sixteen upper-case hex digits with leading zeros: serial 0x1A2B becomes
        // "0000000000001A2B". As text, all 64 bits survive a JSON reader that keeps numbers as
        // doubles.
        std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(a.serial));
        Json::Value item(Json::objectValue);
        // Counted from 1 here, while the bits of the adapter mask count sockets from 0.
        item["Index"] = int(i + 1);
        item["ID"] = id;
        item["CurrentCnt"] = Json::Int(a.current);
        item["LimitedCnt"] = Json::Int(a.limit);
        item["FailCnt"] = Json::Int(a.failCount);
        list.append(item);
    }
    root["SktInfo"] = list;
    Json::StyledWriter writer;
    // The text and its NUL, without conversion.
    stream << writer.write(root);
}

// Runs two queries that refresh the site record, counters first and then serials, and describes
// the record as JSON. The second query runs even if the first fails, but only the first one's
// result decides what the command returns.
int CIceServerApp::HandleGetSktInfoExt(const CmdData& request, CmdResult& reply)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    site->dwCounterRequest = 1;
    rc = RealCustomCmd(sn, kTagAdpCounterBlocks, 0, nullptr);
    RealCustomCmd(sn, kTagAdpSerials, 0, nullptr);
    if (rc != 0) return rc;
    CSerial out;
    GetSktInfoJson(*site, out);
    SetReply(reply, out);
    return rcode::kOk;
}

// Replies with the number of sockets and then one code for each, taken from the records held here;
// the programmer is not asked.
int CIceServerApp::HandleGetErrCode(const CmdData& request, CmdResult& reply)
{
    CSerial in;
    CString sn;
    int rc = ReadSiteRequest(request, in, sn);
    if (rc != 0) return rc;
    if (m_nDemo != 0) {
        VirtualSite* vs = DemoSite(sn);
        if (!vs) return rcode::rmt::kFailed;
        const uint32_t n = uint32_t(std::min(m_demoCfg.SocketNumPerSite, int(VirtualSite::kSockets)));
        CSerial out;
        out << n;
        // Each code is loaded by itself, so the list is not one single snapshot if codes change
        // meanwhile.
        for (uint32_t k = 0; k < n; ++k) out << vs->errCode[k].load();
        SetReply(reply, out);
        return rcode::kOk;
    }
    SiteRef site = ConnectedSite(sn);
    if (!site) return rcode::rmt::kFailed;
    const uint32_t n = std::min<uint32_t>(site->sktCount, kMaxSiteSockets);
    CSerial out;
    out << n;
    for (uint32_t i = 0; i < n; ++i) out << site->SktErrCode(int(i));
    SetReply(reply, out);
    return rcode::kOk;
}

int CIceServerApp::HandleGetVersion(const CmdData&, CmdResult& reply)
{
    PutU32(reply, kRemoteCmdVersion);
    return rcode::kOk;
}

// The text is parsed here only to reject malformed JSON, which gives kUnknownCommand; the parsed
// tree is dropped and SetChipVIDInfo receives the text itself. Parsing comes before the lock, so
// bad input never holds up the project. The final result is logged for failures too.
int CIceServerApp::HandleSetChipVID(const CmdData& request, CmdResult&)
{
    CSerial in;
    in.SetCharSet(m_nCharCode);
    int result = LoadRequest(in, request);
    if (result == 0) {
        CString text;
        in >> text;
        Output("ALL", 0, "HandleSetChipVID Serial string :%s", text.GetString());
        Json::Value root;
        if (!ParseJsonText(text, root))
            result = rcode::rmt::kUnknownCommand;
        else {
            // The lock may be refused, so ownership has to be checked before the project is
            // touched; a refusal returns kFailed. It is held until SetChipVIDInfo has returned.
            std::unique_lock<CCriticalSection> l = LockProjectOrRefuse("SetChipVID");
            result = l.owns_lock() ? m_project.SetChipVIDInfo(text) : int(rcode::rmt::kFailed);
        }
    }
    Output("ALL", 1, "Execute HandleSetChipVID  , Ret=%d", result);
    return result;
}
