/*
 * Keeps a table of sites and exchanges frames about them with an automation application, as client
 * for its own reports and through delegates for incoming frames. Open clears the table and
 * QuerySiteEn fills it from the site map; this must come before TellDevReady, whose JSON may only
 * name aliases already in the table. TellDevReady then reports the sites and hands over the task
 * text. Incoming frames update the same records, which the device side polls and resets.
 * m_tableLock guards the records, m_clientLock admits one client exchange at a time, and m_opLock,
 * where used, is taken before either.
 */
#include "CAutoSProtocal.h"

#include "common/JsonText.h"
#include "common/PathText.h"
#include "common/platform/IniFile.h"
#include "common/platform/TimeUtil.h"
#include "devlink/CDevMng.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr uint32_t kAfterExchangeMs = 100;
constexpr int kTaskConnectTries = 4;
// The pause follows each failed try, the last one too, so four failures add 800 ms to the connect
// times.
constexpr uint32_t kTaskConnectWaitMs = 200;
constexpr uint32_t kTaskTimeoutMs = HostLinkTcp::kSocketTimeoutMs;

// Exchanges sockets 1-4 with 5-8 in a mask: 0x1F becomes 0xF1. The shift works on an int, and the
// cast drops the bits above the byte.
uint8_t SwapNibbles(uint8_t v)
{
    return uint8_t((v << 4) | (v >> 4));
}
} // namespace

CAutoSProtocal::CAutoSProtocal(CDevMng* manager) : m_manager(manager) {}

CAutoSProtocal::~CAutoSProtocal()
{
    // The handlers bound to the transport use the table and its lock. Those members are declared
    // after m_transport and so are destroyed before it, which is why it is stopped here first.
    m_transport.Stop();
}

std::vector<CAutoSProtocal::SiteRecord> CAutoSProtocal::Sites()
{
    // Returns a copy, so the caller can work on it without holding the lock.
    std::lock_guard<std::mutex> l(m_tableLock);
    return m_sites;
}

// The caller must hold m_tableLock and drop the pointer before releasing it, because Open and
// QuerySiteEn replace the records. The first record with the index wins.
CAutoSProtocal::SiteRecord* CAutoSProtocal::FindByIndex(int siteIndex)
{
    for (SiteRecord& r : m_sites)
        if (r.index == siteIndex) return &r;
    return nullptr;
}

// Applied to socket masks in both directions. ParseSiteJson decides m_swap, so masks handled
// before the first TellDevReady pass unchanged. Each call writes a log line.
uint8_t CAutoSProtocal::SwapOf(uint8_t value)
{
    if (m_swap.load()) {
        PrintLog(LOG_NORMAL, "SKT Position Swap");
        return SwapNibbles(value);
    }
    PrintLog(LOG_NORMAL, "SKT Position Not Swap");
    return value;
}

void CAutoSProtocal::ReadConfig()
{
    const CString hostLinkIni = GetAppPath() + "/mes/HostLink.ini";
    m_waitCylinderUp = IniGetInt(hostLinkIni, "Config", "WaitcylinderUp", 200);
    m_swapEn = IniGetInt(hostLinkIni, "Config", "SwapSKT1234_5678", 1);
    // One byte in the file's meaning; a received frame holds at most 251
    // data bytes, so PD63 carries no more sites than that.
    int maxSites = IniGetInt(hostLinkIni, "Config", "MAXSiteNum", 9) & 0xFF;
    if (maxSites > kMaxPD63Sites) {
        PrintLog(LOG_WARNING, "MAXSiteNum=%d, PD63 carries %d sites", maxSites, kMaxPD63Sites);
        maxSites = kMaxPD63Sites;
    }
    m_maxSiteNum = maxSites;
    // Only the text is kept here; QuerySiteEn parses it anew on each call. A missing entry gives
    // an empty map, which parses to no sites.
    m_siteMap = IniGetString(GetAppPath() + "/MultiCfg.ini", "AutoSiteMap", "SiteMap", "");
}

// The mode is ignored. Success does not make IsOpen report 1; SetTask does that.
int CAutoSProtocal::Open(int, const void* settings)
{
    if (settings) m_settings = *static_cast<const SProtocalSettings*>(settings);
    {
        std::lock_guard<std::mutex> l(m_tableLock);
        m_sites.clear();
    }
    // The swap of an earlier session must not apply to this one; it stays off until the new
    // project's JSON is read.
    m_swap = 0;
    ReadConfig();
    if (!NetStartup()) {
        PrintLog(LOG_ERROR, "TCP WSAStartup Error");
        return -1;
    }
    m_transport.Stop();
    // The handlers are attached before Start, so the first frame to arrive already finds them.
    AddDelegate(m_transport.m_onSiteEnable, MakeDelegate(this, &CAutoSProtocal::OnSiteEnable));
    AddDelegate(m_transport.m_onChipsReady, MakeDelegate(this, &CAutoSProtocal::OnChipsReady));
    AddDelegate(m_transport.m_onStatusQuery, MakeDelegate(this, &CAutoSProtocal::OnStatusQuery));
    if (m_transport.Start() != 0) {
        PrintLog(LOG_ERROR, "[Error]%s", m_transport.GetLastErrorText().GetString());
        m_transport.Stop();
        return -1;
    }
    return 0;
}

int CAutoSProtocal::Close()
{
    // Only the flag drops. The transport runs on until the next Open or the destructor stops it.
    m_open = 0;
    return 0;
}

int CAutoSProtocal::IsNeedTransTaskDataMachType(const std::vector<CString>& list, const CString& machType)
{
    for (const CString& t : list)
        if (t == machType) return 1;
    return 0;
}

int CAutoSProtocal::IsNeedTransTaskDataMachType(const CString& machType) const
{
    return IsNeedTransTaskDataMachType(m_settings.needTaskMachTypes, machType);
}

int CAutoSProtocal::SetTask(const CString& task)
{
    // Only listed machine types store the text; for the others m_task keeps what it had.
    if (IsNeedTransTaskDataMachType(m_settings.machType) == 1) {
        PrintLog(LOG_NORMAL, "%s SetTask...", m_settings.machType.GetString());
        m_task = task;
    }
    // Set for every machine type, with or without a task to keep, since IsOpen reads this flag.
    m_open = 1;
    return 0;
}

int CAutoSProtocal::GetProtocalVersion()
{
    m_version[0] = 0;
    m_version[1] = 1;
    return 1;
}

// Reads entries of the form <alias,number>: "<A,1><B,2>" gives A with index 1 and B with index 2.
// Text between entries is dropped at the next '<'. Records parsed before an error stay in the
// output, so a caller must check the result before using them.
int CAutoSProtocal::ParseSiteMap(const CString& text, std::vector<SiteRecord>& records)
{
    std::string entry;
    int depth = 0;
    for (char c : text.str()) {
        if (c == '<') {
            entry.clear();
            ++depth;
        } else if (c == '>') {
            const size_t comma = entry.find(',');
            // Refuses an entry with no comma, with nothing before it (",1") or nothing after it
            // ("A,").
            if (comma == std::string::npos || comma == 0 || comma + 1 == entry.size()) return -1;
            SiteRecord r;
            r.alias = CString(entry.substr(0, comma));
            const std::string number = entry.substr(comma + 1, 100);
            // The index is one byte: 257 wraps to 1, and text that does not start with a number
            // gives 0.
            r.index = uint8_t(std::strtol(number.c_str(), nullptr, 10));
            records.push_back(r);
            entry.clear();
            --depth;
        } else {
            entry += c;
        }
    }
    // A nested '<' is caught here: "<A<B,2>" opens twice and closes once, so the depth ends at 1.
    return depth == 0 ? 0 : -1;
}

int CAutoSProtocal::QuerySiteEn()
{
    std::lock_guard<std::recursive_mutex> op(m_opLock);
    std::vector<std::pair<CString, int>> enables;
    {
        std::lock_guard<std::mutex> l(m_tableLock);
        // Cleared before parsing, so a bad map leaves an empty table, not the old sites.
        m_sites.clear();
        std::vector<SiteRecord> parsed;
        if (ParseSiteMap(m_siteMap, parsed) != 0) {
            PrintLog(LOG_ERROR, "Get GetSiteAutoMap Failed");
            return 0;
        }
        m_sites = std::move(parsed);
        for (SiteRecord& r : m_sites) {
            r.indexText.Format("%d", int(r.index));
            // Every mapped site is offered with all eight bits set, under its index text and not
            // its alias.
            enables.emplace_back(r.indexText, 0xFF);
        }
    }
    // m_tableLock is released by now. It is not recursive, so a call from the manager back into
    // GetSiteIdxByAlias on this thread would otherwise block; m_opLock is recursive and may stay
    // held.
    return m_manager ? m_manager->ApplyAutoAdapterEnable(enables) : 0;
}

// Looks up the index text, not the alias: "3" finds the site with index 3. An unknown name gives
// 0.
int CAutoSProtocal::GetSiteIdxByAlias(const CString& autoName)
{
    std::lock_guard<std::mutex> l(m_tableLock);
    for (const SiteRecord& r : m_sites)
        if (r.indexText == autoName) return r.index;
    return 0;
}

int CAutoSProtocal::ParseSiteJson(const CString& json)
{
    Json::Value root;
    if (!ParseJsonText(json, root, this) || !root.isObject()) return -1;
    const Json::Value& proj = root["ProjInfo"];
    const Json::Value adapterNum = proj.isObject() ? proj["AdapterNum"] : Json::Value();
    // Swapping needs both the ini switch and an integral AdapterNum of exactly 8; with 4, or
    // without the field, it is off. It is set before the sites are read, so it holds even when the
    // table update below fails.
    m_swap = m_swapEn != 0 && adapterNum.isIntegral() && adapterNum.asInt64() == 8 ? 1 : 0;
    const Json::Value& ready = root["SiteReady"];
    if (!ready.isArray()) return 0;
    std::lock_guard<std::mutex> l(m_tableLock);
    for (const Json::Value& site : ready) {
        if (!site.isObject()) continue;
        auto text = [&](const char* key) {
            const Json::Value& v = site[key];
            return v.isString() ? CString(v.asString()) : CString();
        };
        const CString alias = text("SiteAlias");
        SiteRecord* rec = nullptr;
        // Runs to the end, so the last record with this alias wins.
        for (SiteRecord& r : m_sites)
            if (r.alias == alias) rec = &r;
        // Ends the whole update; sites handled earlier in the array keep their new values.
        if (!rec) {
            PrintLog(LOG_WARNING, "%s站点初始化完成，但是在自动化映射表中没有找到与之匹配的映射项", alias.GetString());
            return -1;
        }
        rec->siteSN = text("SiteSN");
        // Hexadecimal text with or without prefix: "0F" and "0x0F" both give 15. A missing or
        // non-string field gives 0.
        rec->adapterInput = uint8_t(std::strtoul(text("SKTRdy").GetString(), nullptr, 16));
        const Json::Value& env = site["SiteEnvRdy"];
        rec->envReady = env.isIntegral() ? int(env.asInt64()) : 0;
    }
    return 0;
}

// Runs in strict order: fetch the JSON, store it, send PD63, hand over the task. The first
// non-zero result ends the sequence and is returned, so the task goes out only after PD63 was
// acknowledged.
int CAutoSProtocal::TellDevReady(const CString&)
{
    int result;
    {
        std::lock_guard<std::recursive_mutex> op(m_opLock);
        if (!m_siteInfoFn) return -1;
        CString json;
        result = m_siteInfoFn(m_siteInfoContext, json);
        if (result != 0) return result;
        result = ParseSiteJson(json);
        if (result != 0) return result;
        result = TellAutoSiteReady();
    }
    if (result != 0) return result;
    PrintLog(LOG_NORMAL, "%s Send Task To AutoApp...", m_settings.machType.GetString());
    // Called after m_opLock is released, so slow connection tries do not hold up the ready polls,
    // which need that lock.
    return SetTaskToAutoApp();
}

// The caller holds m_clientLock and passes the text from StartExchange in failure. If it is not
// empty, nothing is sent, but the closing steps still run and -1 is returned. sendFail must take
// one string; ackFail must take two integers and then a string.
int CAutoSProtocal::Exchange(uint8_t command, int length, const uint8_t* data, const char* sendFail,
                             const char* ackFail, CString& failure)
{
    if (failure.IsEmpty()) {
        if (m_transport.SendPack(command, uint8_t(length), data) != 0) {
            failure.Format(sendFail, m_transport.GetLastErrorText().GetString());
        } else {
            uint8_t code = 0;
            const int r = m_transport.GetAck(&code);
            // Success needs both a received acknowledgement (1) and a zero code in it.
            if (r != 1 || code != 0)
                failure.Format(ackFail, r, int(code), m_transport.GetLastErrorText().GetString());
        }
    }
    // Reached on every path, so the next exchange starts with a new connection.
    m_transport.CloseClient();
    Sleep(kAfterExchangeMs);
    return failure.IsEmpty() ? 0 : -1;
}

// Not started or not connected: the failure text of the exchange's start.
static CString StartExchange(HostLinkTcp& transport)
{
    CString failure;
    if (!transport.IsStarted())
        failure.Format("NotReady:%s\r\n", transport.GetLastErrorText().GetString());
    else if (transport.Connect() != 0)
        failure.Format("Connect To Auto App Fail,ErrMsg=%s", transport.GetLastErrorText().GetString());
    return failure;
}

int CAutoSProtocal::TellAutoSiteReady()
{
    PrintLog(LOG_NORMAL, "\r\nTellAutoSiteReady");
    // The table as it is now; it is not held during the exchange.
    const std::vector<SiteRecord> sites = Sites();
    // One byte per site number, with byte i for site i + 1. Numbers without a record stay 0.
    std::vector<uint8_t> payload(size_t(m_maxSiteNum), 0);
    CString failure;
    std::lock_guard<std::mutex> client(m_clientLock);
    failure = StartExchange(m_transport);
    if (failure.IsEmpty()) {
        for (int i = 0; i < m_maxSiteNum; ++i) {
            // Index 0 and indexes above m_maxSiteNum never match here, so such sites are not
            // reported.
            const SiteRecord* rec = nullptr;
            for (const SiteRecord& r : sites)
                if (r.index == i + 1) rec = &r;
            if (!rec) continue;
            if (rec->envReady == 1) {
                payload[size_t(i)] = rec->adapterInput;
                PrintLog(LOG_WARNING, "Site[%s] EnvInit Ready, Adapter Input=0x%02X", rec->alias.GetString(),
                         rec->adapterInput);
            } else {
                payload[size_t(i)] = 0;
                PrintLog(LOG_WARNING, "Site[%s] EnvInit Fail, Tell AutoApp Not Ready", rec->alias.GetString());
            }
            // With the swap on, site 3 holding adapters 0x0F goes out as 0xF0 in byte 2.
            payload[size_t(i)] = SwapOf(payload[size_t(i)]);
        }
    }
    // Called even when the start failed, because it also closes the client and turns the failure
    // text into the result.
    if (Exchange(kPD63, m_maxSiteNum, payload.data(), "Send PD63 Fail, ErrMsg=%s",
                 "Get PD63 Ack Fail,Ret=%d,ErrCode=%d,ErrMsg=%s", failure) != 0) {
        PrintLog(LOG_ERROR, "[Error]%s", failure.GetString());
        return -1;
    }
    return 0;
}

int CAutoSProtocal::SetTaskToAutoApp()
{
    std::lock_guard<std::mutex> l(m_taskLock);
    m_taskLink.m_address = m_settings.address;
    m_taskLink.m_port = m_settings.port;
    if (!m_taskLink.m_socket.IsOpen()) {
        bool connected = false;
        int err = 0;
        for (int i = 0; i < kTaskConnectTries && !connected; ++i) {
            connected = m_taskLink.m_socket.Create() && m_taskLink.Connect(kTaskTimeoutMs);
            if (!connected) {
                // Saved before Close and Sleep, which may change errno.
                err = errno;
                m_taskLink.Close();
                Sleep(kTaskConnectWaitMs);
            }
        }
        if (!connected) {
            PrintLog(LOG_ERROR, "[SProtocal]Connect AutoApp Fail, ErrNo=%d", err);
            return -1;
        }
    }
    m_taskLink.m_socket.SetRecvTimeout(kTaskTimeoutMs);
    // The extra byte sends the terminating zero along with the text.
    m_taskLink.m_socket.Send(m_task.GetString(), m_task.GetLength() + 1);
    unsigned char reply = 0;
    // A timeout or a closed connection counts as reply 0, which is not the character '0' and so
    // ends as a failure.
    if (m_taskLink.m_socket.ReceiveByte(&reply) != 1) reply = 0;
    m_taskLink.Close();
    Sleep(kAfterExchangeMs);
    // The application accepts with the digit character '0' (0x30), not with a zero byte.
    if (reply == '0') return 0;
    PrintLog(LOG_ERROR, "Set Task Data Failed, ErrCode From AutoApp=0x%02X [%c]", reply, reply);
    return -1;
}

int CAutoSProtocal::SetDoneSite(int siteIndex, uint32_t passMask, uint32_t)
{
    std::lock_guard<std::recursive_mutex> op(m_opLock);
    return AutoSetResult(siteIndex, passMask);
}

int CAutoSProtocal::AutoSetResult(int siteIndex, uint32_t mask)
{
    PrintLog(LOG_WARNING, "Auto JobDone, SiteIdx:%d, Result:0x%02X", siteIndex, mask & 0xFF);
    std::lock_guard<std::mutex> client(m_clientLock);
    CString failure = StartExchange(m_transport);
    // Only the low eight bits of the mask are sent: 0x1F3 goes out as 0xF3, or as 0x3F with the
    // swap on.
    uint8_t data[2] = {uint8_t(siteIndex), uint8_t(mask)};
    if (failure.IsEmpty()) data[1] = SwapOf(data[1]);
    if (Exchange(kPD67, 2, data, "Send PD67 Fail, ErrMsg=%s", "Get PD67 Ack Fail,Ret=%d,ErrCode=%d,ErrMsg=%s",
                 failure) != 0) {
        PrintLog(LOG_ERROR, "SktIdx[%d] AutoSetResult Fail, %s\r\n", siteIndex, failure.GetString());
        return -1;
    }
    return 0;
}

int CAutoSProtocal::AutoTellICStatus(int siteIndex, int count, const uint8_t* status)
{
    // The frame always has ten data bytes: site, count and eight status bytes. With a count of 3
    // the last five stay 0.
    uint8_t data[2 + kStatusCount] = {};
    data[0] = uint8_t(siteIndex);
    // Clamped to 0..8 so that the copy below stays inside the array.
    if (count > kStatusCount) count = kStatusCount;
    if (count < 0) count = 0;
    data[1] = uint8_t(count);
    if (status) std::memcpy(data + 2, status, size_t(count));
    std::lock_guard<std::mutex> client(m_clientLock);
    CString failure = StartExchange(m_transport);
    if (Exchange(kPD68, int(sizeof data), data, "Send PD68 Fail, ErrMsg=%s",
                 "Get PD68 Ack Fail,Ret=%d,ErrCode=%d,ErrMsg=%s", failure) != 0) {
        PrintLog(LOG_ERROR, "SktIdx[%d] AutoTellICStatus Fail, %s\r\n", siteIndex, failure.GetString());
        return -1;
    }
    return 0;
}

int CAutoSProtocal::PostMsgToAutomatic(int siteIndex, int length, const uint8_t* bytes)
{
    // Nothing to send counts as success, without an exchange.
    if (!bytes || length <= 0) return 0;
    // The site index and the bytes must fit the frame's one length byte.
    if (length > 254) {
        PrintLog(LOG_ERROR, "SktIdx[%d] PostMsg to Automatic Fail, %d bytes above 254\r\n", siteIndex, length);
        return -1;
    }
    std::vector<uint8_t> data;
    data.reserve(size_t(length) + 1);
    data.push_back(uint8_t(siteIndex));
    data.insert(data.end(), bytes, bytes + length);
    PrintLog(LOG_WARNING, "Auto JobDone, SiteIdx:%d", siteIndex);
    std::lock_guard<std::recursive_mutex> op(m_opLock);
    std::lock_guard<std::mutex> client(m_clientLock);
    CString failure = StartExchange(m_transport);
    if (Exchange(kPD70, int(data.size()), data.data(), "Send PD70 Fail, ErrMsg=%s",
                 "Get PD70 Ack Fail,Ret=%d,ErrCode=%d,ErrMsg=%s", failure) != 0) {
        PrintLog(LOG_ERROR, "SktIdx[%d] PostMsg to Automatic Fail, %s\r\n", siteIndex, failure.GetString());
        return -1;
    }
    return 0;
}

int CAutoSProtocal::GetICReadySite(int siteIndex, uint8_t* ready)
{
    std::lock_guard<std::recursive_mutex> op(m_opLock);
    std::lock_guard<std::mutex> l(m_tableLock);
    // An unknown site leaves ready unwritten and still returns 0, so callers should preset it.
    if (const SiteRecord* r = FindByIndex(siteIndex); r && ready) *ready = uint8_t(r->chipReady);
    return 0;
}

int CAutoSProtocal::GetICReadySiteWithICStatus(int siteIndex, uint8_t* ready, uint8_t* chipStatus)
{
    std::lock_guard<std::recursive_mutex> op(m_opLock);
    // One lock covers both reads, so the flag and the mask belong to the same notice.
    std::lock_guard<std::mutex> l(m_tableLock);
    if (const SiteRecord* r = FindByIndex(siteIndex)) {
        if (ready) *ready = uint8_t(r->chipReady);
        if (chipStatus) *chipStatus = uint8_t(r->chipMask);
    }
    return 0;
}

int CAutoSProtocal::RemoveReadyFlag(int siteIndex)
{
    std::lock_guard<std::recursive_mutex> op(m_opLock);
    std::lock_guard<std::mutex> l(m_tableLock);
    // Only the flag is cleared; chipMask keeps its value until the next chips notice.
    if (SiteRecord* r = FindByIndex(siteIndex)) r->chipReady = 0;
    return 0;
}

bool CAutoSProtocal::OnSiteEnable(PackMsg* msg)
{
    PrintLog(LOG_NORMAL, "GetSiteEn Form AutoApp");
    if (msg->m_length < 1) {
        m_transport.SendAck(m_transport.GetAccepted(), *msg, HostLinkTcp::kAckRefused);
        return true;
    }
    // Acknowledged before the table lock is taken, so the application does not wait for other
    // users of the table.
    m_transport.SendAck(m_transport.GetAccepted(), *msg, HostLinkTcp::kAckAccepted);
    PrintLog(LOG_NORMAL, "Automatic Set Site Enable");
    std::lock_guard<std::mutex> l(m_tableLock);
    // Byte i is the mask of site i + 1; bytes for numbers that have no record are dropped.
    for (int i = 0; i < msg->m_length; ++i)
        if (SiteRecord* r = FindByIndex(i + 1)) r->enableMask = SwapOf(msg->m_data[i]);
    return true;
}

bool CAutoSProtocal::OnChipsReady(PackMsg* msg)
{
    if (msg->m_length != 2) {
        m_transport.SendAck(m_transport.GetAccepted(), *msg, HostLinkTcp::kAckRefused);
        return true;
    }
    // Acknowledged before the wait below, so the configured delay does not count against the
    // application's wait for an answer.
    m_transport.SendAck(m_transport.GetAccepted(), *msg, HostLinkTcp::kAckAccepted);
    const int siteIndex = msg->m_data[0];
    PrintLog(LOG_NORMAL, "\r\nAutoSetChipEn, SiteIdx=%d, ChipEn=0x%02X, Wait=%dms", siteIndex, msg->m_data[1],
             m_waitCylinderUp);
    // The delay runs before the table is locked, so polls go on and still see the old state. Zero
    // or a negative value skips it.
    if (m_waitCylinderUp > 0) Sleep(uint32_t(m_waitCylinderUp));
    std::lock_guard<std::mutex> l(m_tableLock);
    if (SiteRecord* r = FindByIndex(siteIndex)) {
        // Mask and flag change under one lock, so a poll that sees chipReady at 1 also gets this
        // notice's mask.
        r->chipMask = SwapOf(msg->m_data[1]);
        r->chipReady = 1;
        PrintLog(LOG_WARNING, "SiteIdx:%d ChipReady", siteIndex);
    }
    return true;
}

bool CAutoSProtocal::OnStatusQuery(PackMsg* msg)
{
    if (msg->m_length != 1) {
        m_transport.SendAck(m_transport.GetAccepted(), *msg, HostLinkTcp::kAckRefused);
        return true;
    }
    // This only confirms the query on the accepted connection; the status follows as a separate
    // PD68 exchange on the client connection, which waits for any exchange in progress.
    m_transport.SendAck(m_transport.GetAccepted(), *msg, HostLinkTcp::kAckAccepted);
    const int siteIndex = msg->m_data[0];
    PrintLog(LOG_NORMAL, "\r\nAutoQueryICStatus, SiteIdx=%d", siteIndex);
    const uint8_t status[kStatusCount] = {};
    AutoTellICStatus(siteIndex, kStatusCount, status);
    return true;
}
