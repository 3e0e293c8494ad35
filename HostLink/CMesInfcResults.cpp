// Site and socket records, the program's callbacks that fill them, and the
// texts and JSON handed to the MES program.
#include "CMesInfc.h"

#include "CDlgConnectorCtl.h"
#include "VariantStream.h"

#include "common/platform/IniFile.h"
#include "common/platform/TimeUtil.h"

#include <json/json.h>

#include <cstring>

namespace {
// Code for a socket that is not there. SocketErrorCodes turns it into a mask bit, and
// HandleJobResult then lists that socket as failed for the run but leaves it out of the site's
// failure totals.
constexpr uint32_t kNoSocketCode = 0x20F0;

// Pads to four digits and widens when more are needed: 0x5 gives "0x0005" and 0x12345 gives
// "0x12345".
std::string Hex04(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// A fixed field of the stream as text: up to its first zero byte.
std::string ReadField(CSerial& in, uint32_t size)
{
    // A std::string keeps a zero after its last character, so strlen stops at the end of the field
    // even when the field itself holds no zero byte.
    std::string field(size, '\0');
    in.SerialOutBuff(size, field.data());
    field.resize(std::strlen(field.c_str()));
    return field;
}

// Compares as unsigned before the cast, so a huge count from the stream is cut to kMesMaxSockets
// and cannot turn negative or run past the fixed skt array.
int SocketLimit(uint32_t n) { return int(n > uint32_t(kMesMaxSockets) ? kMesMaxSockets : n); }

std::string Styled(const Json::Value& v) { return Json::StyledWriter().write(v); }
} // namespace

// Returns a pointer into m_sites, so the caller must hold m_sitesLock for the lookup and for as
// long as it uses the pointer. Returns null for an unknown serial; the first match wins.
MesSiteInfo* CMesInfc::FindSite(const std::string& devSN)
{
    for (MesSiteInfo& s : m_sites)
        if (s.devSN == devSN) return &s;
    return nullptr;
}

// A snapshot for callers that make slow device requests per site. Values that such a request
// refreshes are not in the copy, so callers look the site up again with FindSite afterwards.
std::vector<MesSiteInfo> CMesInfc::SitesCopy()
{
    std::lock_guard<std::mutex> l(m_sitesLock);
    return m_sites;
}

ProjOp CMesInfc::OpState()
{
    std::lock_guard<std::mutex> l(m_sitesLock);
    return m_projOp;
}

std::string CMesInfc::ErrMsg(uint32_t code) const
{
    // The mask clears bits 15 and 11 before the lookup, so codes that differ just in those bits
    // share one text: 0x8801 is looked up as "0x0001". A key the file does not have gives "Unknown
    // ErrMsg".
    char key[16];
    std::snprintf(key, sizeof key, "0x%04X", code & 0x77FF);
    char text[260] = {};
    GetPrivateProfileString("ErrMsgMap", key, "Unknown ErrMsg", text, sizeof text,
                            (m_folder + "/data/ErrCodeMsg.ini").c_str());
    return text;
}

// Copies all or nothing: a text that does not fit with its closing zero leaves the buffer
// untouched and gives 0. "OK" needs a size of 3. The negative test must come before the cast to
// size_t, which would make such a size huge.
int CMesInfc::CopyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size < 0 || text.size() + 1 > size_t(size)) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

// ---------------------------------------------------------------- events

void CMesInfc::OnOutput(const std::string& line) { SendMsg("ShowLog", line); }

void CMesInfc::OnUIDFetchedText(const std::string& text) { SendMsg("UIDFetched", text); }

void CMesInfc::OnChecksumExtJson(const std::string& text)
{
    MesLog("Server SetChecksumExt_Json:%s", text.c_str());
    // Keeps just the latest text; MesGetChecksumExtJson hands it out later under the same lock.
    std::lock_guard<std::mutex> l(m_sitesLock);
    m_checksumExtJson = text;
}

void CMesInfc::SetCreateProjectResult(int result)
{
    MesLog("SetCreateProjectResult Result=%d", result);
    std::lock_guard<std::mutex> l(m_sitesLock);
    m_projOp = result == 0 ? ProjOp::Ok : ProjOp::Error;
    // The code is kept for MesGetResult, which prints it after "ERROR". A success leaves the older
    // code in place, where it is not read while the state is Ok.
    if (result != 0) m_projOpCode = result;
}

void CMesInfc::SetLoadProjectResult(int result)
{
    MesLog("SetLoadProjectResult Result=%d", result);
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        m_projOp = result == 0 ? ProjOp::Ok : ProjOp::Error;
        if (result != 0) m_projOpCode = result;
    }
    // Raised after the block above has stored the outcome, so whoever sees the flag finds the new
    // state and code already in place.
    m_loadArrived = 1;
}

void CMesInfc::OnSetInitResult(CSerial& in)
{
    // Entries read before a damaged one stay; the flag is set either way so
    // that the waiting export ends.
    struct Arrived {
        std::atomic<int>& f;
        ~Arrived() { f = 1; }
    } arrived{m_initArrived};
    uint8_t n = 0;
    in >> n;
    // Each entry is a serial text and a 32-bit code, zero meaning success. Both are read before
    // the lookup, so an entry for an unknown site is still consumed and the next one starts at the
    // right place.
    for (int i = 0; i < n; ++i) {
        const CString devSN = ReadStreamText(in);
        int32_t r = 0;
        in >> r;
        std::lock_guard<std::mutex> l(m_sitesLock);
        if (MesSiteInfo* s = FindSite(devSN.str())) {
            s->initialised = r == 0 ? 1 : 0;
            s->initCode = r;
        }
    }
}

// An insertion check reports where chips sit and must not touch the yield counts, so it gets its
// own handler. Both handlers read two bits per socket from the result word.
void CMesInfc::OnSetJobResult(const std::string& devSN, const std::string& command, uint32_t count, uint32_t bits)
{
    if (command == "InsertionCheck")
        HandleInsertionResult(devSN, count, bits);
    else
        HandleJobResult(devSN, count, bits);
}

// Collects the sockets whose stored code is kNoSocketCode as bits, socket j in bit j, and logs all
// codes. It takes m_sitesLock itself, and std::mutex is not recursive, so callers must call it
// before they lock. An unknown site gives an empty mask.
void CMesInfc::SocketErrorCodes(const std::string& devSN, uint32_t count, uint32_t* noSocketSet)
{
    *noSocketSet = 0;
    std::lock_guard<std::mutex> l(m_sitesLock);
    MesSiteInfo* s = FindSite(devSN);
    if (!s) return;
    std::string line = devSN + " ";
    for (int j = 0; j < SocketLimit(count); ++j) {
        char b[32];
        std::snprintf(b, sizeof b, "SKT[%d]EC=0x%04X ", j + 1, s->skt[j].errCode);
        line += b;
        if (s->skt[j].errCode == kNoSocketCode) *noSocketSet |= 1u << j;
    }
    MesLog("%s", line.c_str());
}

// Counts one more failure in a row and takes the socket out once the limit is reached: with a
// limit of 3 the third failure returns true. The caller must hold m_sitesLock.
bool CMesInfc::StopWhenFailCntCheck(MesSiteInfo& site, int j)
{
    MesSktInfo& k = site.skt[j];
    ++k.consecutiveFail;
    if (k.consecutiveFail < site.failLimit) return false;
    site.enableMask &= ~(1u << j);
    // The enable bit can be set again later, but stoppedMask lasts until the next project start
    // and keeps the socket out of the mask that RefreshAdapterEn builds.
    site.stoppedMask |= 1u << j;
    // Tells RefreshAdapterEn that the sockets changed through a stop, so it sends the new mask
    // even when it equals the recorded one.
    site.adapterMaskDirty = true;
    MesLog("SN[%s] SKT[%d] StopWhenFailCnt Reached, AdpterEn=0x%04X", site.alias.c_str(), j + 1, site.enableMask);
    return true;
}

void CMesInfc::HandleJobResult(const std::string& devSN, uint32_t count, uint32_t bits)
{
    uint32_t noSocket = 0;
    SocketErrorCodes(devSN, count, &noSocket);
    std::string text;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(devSN);
        if (!s) return;
        MesLog("AdpResultStatus=0x%08X,AdapterEn=0x%04X", bits, s->enableMask);
        HandlerSiteResult record;
        record.alias = s->alias;
        // Gives each entry its index up front, so sockets beyond the reported count still carry a
        // valid one.
        for (int j = 0; j < kMesMaxSockets; ++j) record.skt[j].index = j;
        uint8_t passMask = 0;
        Json::Value root;
        root["SiteSN"] = s->devSN;
        root["SiteAlias"] = s->alias;
        uint32_t curPass = 0, curFail = 0;
        for (int j = 0; j < SocketLimit(count); ++j) {
            // Two bits per socket, lowest socket first: 3 is a failure, 2 a pass, 0 inactive, and
            // 1 changes no counter. With bits 0xB (binary 1011) socket 1 failed and socket 2
            // passed.
            const uint32_t state = (bits >> (2 * j)) & 3;
            MesSktInfo& k = s->skt[j];
            record.skt[j].status = int(state);
            record.skt[j].errCode = k.errCode;
            if (state == 3) {
                ++curFail;
                Json::Value reason;
                reason["SKTIDX"] = j + 1;
                reason["ErrCode"] = Hex04(k.errCode);
                // A missing socket counts in CurFail but not in the running totals or the stop
                // rule. With one pass and one missing socket, CurTotal is 2 while Total grows by
                // 1.
                if (noSocket & (1u << j)) {
                    MesLog("SN[%s] SKT[%d] No Socket", s->alias.c_str(), j + 1);
                    reason["ErrMsg"] = "No Socket";
                } else {
                    ++k.failCnt;
                    ++s->failTotal;
                    reason["ErrMsg"] = ErrMsg(k.errCode);
                    MesLog("SN[%s] SKT[%d] Fail, FailCnt=%u", s->alias.c_str(), j + 1, k.failCnt);
                    // A socket still below its failure limit is enabled for the next job; one that
                    // reached it has just had its bit cleared and must not get it back here.
                    if (!StopWhenFailCntCheck(*s, j)) s->enableMask |= 1u << j;
                }
                root["FailReason"].append(reason);
            } else if (state == 2) {
                ++curPass;
                passMask = uint8_t(passMask | (1u << j));
                ++k.passCnt;
                ++s->passTotal;
                MesLog("SN[%s] SKT[%d] Pass, PassCnt=%u", s->alias.c_str(), j + 1, k.passCnt);
                // A pass ends the run of failures, so just an unbroken series can stop a socket.
                k.consecutiveFail = 0;
                s->enableMask |= 1u << j;
            } else if (state == 0) {
                s->enableMask &= ~(1u << j);
                MesLog("SN[%s] SKT[%d] Inactive", s->alias.c_str(), j + 1);
            }
        }
        root["CurTotal"] = curPass + curFail;
        root["CurPass"] = curPass;
        root["CurFail"] = curFail;
        root["Total"] = s->passTotal + s->failTotal;
        root["Pass"] = s->passTotal;
        root["Fail"] = s->failTotal;
        MesLog("AutomaticEn:%d , HandlerActive:%d, SProtocalEn:%d", m_cfg.automaticEn,
               m_handleMng.PluginMode() ? 1 : 0, m_handleMng.IsTcpMode() ? 1 : 0);
        // Under automation the outcome also goes to whoever moves the chips: the handler plug-in
        // takes the full record, the automation application just the pass mask after the cylinder
        // wait.
        if (m_cfg.automaticEn != 0) {
            if (HandlerActive()) {
                m_handleMng.SetSiteResult(record);
            } else {
                Sleep(DWORD(m_cfg.waitCylinderUp > 0 ? m_cfg.waitCylinderUp : 0));
                AutoSetResult(s->autoIndex, passMask);
            }
            // The chips just finished must not start a second job; a new OnSetChipEn has to
            // announce the next ones.
            s->chipReady = false;
        }
        // Cleared after the counters are updated, because the worker takes a site that is no
        // longer busy as free for its next job.
        s->busy = false;
        text = Styled(root);
    }
    // Sent after the lock is released: a receiver that asks for the status on the same thread
    // would otherwise block on m_sitesLock.
    SendMsg("YieldChange", text);
}

void CMesInfc::HandleInsertionResult(const std::string& devSN, uint32_t count, uint32_t bits)
{
    uint32_t noSocket = 0;
    SocketErrorCodes(devSN, count, &noSocket);
    std::lock_guard<std::mutex> l(m_sitesLock);
    MesSiteInfo* s = FindSite(devSN);
    if (!s) return;
    MesLog("InsertionCheck AdpResult=0x%08X,AdapterEn=0x%04X", bits, s->enableMask);
    // Starts at 0, which also stays for inactive and missing sockets; 1 means no chip and 2 a chip
    // in place. Bits 0xB give 1 for the first socket and 2 for the second.
    uint8_t status[kMesMaxSockets] = {};
    for (int j = 0; j < SocketLimit(count); ++j) {
        switch ((bits >> (2 * j)) & 3) {
        case 3:
            if (noSocket & (1u << j)) {
                MesLog("SN[%s] SKT[%d] No Socket", s->alias.c_str(), j + 1);
            } else {
                status[j] = 1;
                MesLog("SN[%s] SKT[%d] IC Out", s->alias.c_str(), j + 1);
            }
            break;
        case 2:
            status[j] = 2;
            MesLog("SN[%s] SKT[%d] IC IN", s->alias.c_str(), j + 1);
            break;
        case 0: MesLog("SN[%s] SKT[%d] Inactive", s->alias.c_str(), j + 1); break;
        default: break;
        }
    }
    if (m_cfg.automaticEn != 0 && !HandlerActive()) AutoTellICStatus(s->autoIndex, SocketLimit(count), status);
    s->busy = false;
    // Ends the pending state that StopInput looks for, so a requested project stop no longer waits
    // for this check. OnQueryICStatus clears it again with each query.
    s->insertionDone = true;
}

long CMesInfc::TagUIDFetched(const std::string& devSN, CSerial& in)
{
    // With no message handler there is nobody to receive the UIDs, so the record is not even
    // parsed.
    if (!m_msgHandler.load()) return 0;
    std::string text;
    try {
        uint16_t len = 0;
        uint8_t fetched = 0, pass = 0;
        in >> len >> fetched >> pass;
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(devSN);
        MesLog("HandleTagSetUIDFetched End Excute CallBack");
        if (!s) return 0;
        Json::Value root;
        root["SiteSN"] = s->devSN;
        root["SiteAlias"] = s->alias;
        std::vector<uint8_t> uid(len);
        for (int j = 0; j < kMesMaxSockets; ++j) {
            // The stream holds a block for each possible socket, wanted or not. It must be read
            // before the test below, or later sockets would get the wrong bytes.
            if (len) in.SerialOutBuff(len, uid.data());
            // Both bits are needed: with fetched 0x03 and pass 0x02, just the second socket is
            // reported, as SKTIDX 2.
            if (!((fetched >> j) & 1) || !((pass >> j) & 1)) continue;
            std::string hex;
            char b[3];
            for (uint8_t v : uid) {
                std::snprintf(b, sizeof b, "%02X", v);
                hex += b;
            }
            Json::Value e;
            e["SKTIDX"] = j + 1;
            e["UID"] = hex;
            root["UIDInfo"].append(e);
        }
        text = Styled(root);
    } catch (const CQJException&) {
        // A record that ends too early is dropped whole, with no message sent for the sockets
        // already read.
        return 0;
    }
    SendMsg("UIDFetched", text);
    MesLog("HandleTagSetUIDFetched End Excute CallBack");
    return 0;
}

long CMesInfc::TagStatus(const std::string& devSN, CSerial& in)
{
    uint8_t n8 = 0;
    in >> n8;
    const int n = SocketLimit(n8);
    std::vector<std::string> texts;
    // Read in full before the lock is taken; each text fills a fixed 64-byte field. Fields beyond
    // kMesMaxSockets are left in the stream.
    for (int i = 0; i < n; ++i) texts.push_back(ReadField(in, 64));
    std::string text;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(devSN);
        if (!s) return -1;
        // With a handler the texts are pushed at once as StatusChange. Without one they are queued
        // per socket, and StatusOf feeds them to callers that poll.
        if (m_msgHandler.load()) {
            Json::Value root;
            root["SiteSN"] = s->devSN;
            root["SlotNum"] = n;
            root["SlotInfo"] = Json::Value(Json::arrayValue);
            for (int i = 0; i < n; ++i) {
                Json::Value e;
                e["SKTIDX"] = i + 1;
                e["Status"] = texts[size_t(i)].empty() ? "No Message" : texts[size_t(i)];
                root["SlotInfo"].append(e);
            }
            text = Styled(root);
        } else {
            for (int i = 0; i < n; ++i)
                s->skt[i].statusQueue.push_back(texts[size_t(i)].empty() ? "No Message" : texts[size_t(i)]);
            return 0;
        }
    }
    MesLog("HandleTagSetStatus_MsgStatusChange Start Excute CallBack");
    SendMsg("StatusChange", text);
    MesLog("HandleTagSetStatus_MsgStatusChange End Excute CallBack");
    return 0;
}

long CMesInfc::TagAdapterInfo(const std::string& devSN, CSerial& in)
{
    // Raises the flag on each way out, also for an unknown site or a read that throws. As it is
    // declared before the lock, it is destroyed after it, so the flag rises once the records are
    // written and the lock is free.
    struct Arrived {
        std::atomic<int>& f;
        ~Arrived() { f = 1; }
    } arrived{m_adpInfoArrived};
    uint32_t n = 0;
    in >> n;
    std::lock_guard<std::mutex> l(m_sitesLock);
    MesSiteInfo* s = FindSite(devSN);
    if (!s) return -1;
    s->socketCount = SocketLimit(n);
    for (int i = 0; i < s->socketCount; ++i) in >> s->skt[i].current >> s->skt[i].limited;
    return 0;
}

long CMesInfc::TagErrCodes(const std::string& devSN, CSerial& in)
{
    std::lock_guard<std::mutex> l(m_sitesLock);
    MesSiteInfo* s = FindSite(devSN);
    if (!s) return -1;
    // Relies on the socketCount stored by an adapter information record. The result handlers read
    // these codes, so they have to be stored before the result of the same job is handled.
    for (int i = 0; i < s->socketCount; ++i) {
        uint32_t code = 0;
        // When the stream runs short, the remaining sockets get 0, so no code from an earlier job
        // is left behind.
        if (in.GetLength() >= 4) in >> code;
        s->skt[i].errCode = code;
    }
    return 0;
}

long CMesInfc::TagAdapterInfoExt(const std::string& devSN, CSerial& in)
{
    struct Arrived {
        std::atomic<int>& f;
        ~Arrived() { f = 1; }
    } arrived{m_adpInfoArrived};
    uint8_t n = 0, skip8 = 0;
    uint16_t skip16 = 0;
    in >> n >> skip8 >> skip16;
    std::lock_guard<std::mutex> l(m_sitesLock);
    MesSiteInfo* s = FindSite(devSN);
    if (!s) return -1;
    s->socketCount = SocketLimit(n);
    for (int i = 0; i < s->socketCount; ++i) {
        uint8_t unused = 0;
        // Bytes of each socket's entry that are not used here; they are read to bring the stream
        // to the next entry.
        uint8_t rest[51];
        in >> s->skt[i].current >> s->skt[i].limited >> s->skt[i].failcnt >> unused;
        in.SerialOutBuff(sizeof rest, rest);
    }
    return 0;
}

long CMesInfc::TagAdapterUID(const std::string& devSN, CSerial& in)
{
    struct Arrived {
        std::atomic<int>& f;
        ~Arrived() { f = 1; }
    } arrived{m_adpUidArrived};
    std::lock_guard<std::mutex> l(m_sitesLock);
    MesSiteInfo* s = FindSite(devSN);
    if (!s) return -1;
    // This record carries no count: it holds a UID for each of the kMesMaxSockets positions,
    // whatever the site's socketCount is.
    for (int i = 0; i < kMesMaxSockets; ++i) in >> s->skt[i].adapterUid;
    return 0;
}

// ---------------------------------------------------------------- exports

std::string CMesInfc::StatusOf(MesSiteInfo& site, int j)
{
    // A disabled socket hides its queued texts without removing them.
    if (!((site.enableMask >> j) & 1)) return "Disable";
    std::deque<std::string>& q = site.skt[j].statusQueue;
    if (q.empty()) return "No Message";
    // The front is the text last shown and is dropped just when a newer one waits. With A alone
    // each poll gives A; after B is added the next poll drops A and gives B.
    if (q.size() > 1) q.pop_front();
    return q.front();
}

int CMesInfc::MesGetResult(char* buffer, int size)
{
    char text[32];
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        if (m_projOp == ProjOp::Busy)
            std::snprintf(text, sizeof text, "BUSY");
        else if (m_projOp == ProjOp::Ok)
            std::snprintf(text, sizeof text, "OK");
        else
            std::snprintf(text, sizeof text, "ERROR %d", m_projOpCode);
    }
    // The return value says that the call was answered, not that the project operation went well;
    // that is in the text alone.
    if (!buffer) return 1;
    if (size > 0) return CopyOut(text, buffer, size);
    // Without a size the caller provides the 18 bytes the longest answer
    // needs.
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return 1;
}

int CMesInfc::MesGetStatus(char* buffer, int size)
{
    // Before the start the call gives 1 and leaves the buffer as it was.
    if (!Started()) return 1;
    std::string text;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        uint32_t pass = 0, fail = 0;
        for (const MesSiteInfo& s : m_sites) {
            pass += s.passTotal;
            fail += s.failTotal;
        }
        char b[256];
        // The totals are one quoted string, not JSON members: 3 passes and 1 failure give
        // [{"Total:4;Pass:3;Fail:1"}. Callers that want real JSON use MesGetStatusJson.
        std::snprintf(b, sizeof b, "[{\"Total:%u;Pass:%u;Fail:%u\"}", pass + fail, pass, fail);
        text = b;
        const int slots = m_projInfo.adpRealNum;
        for (MesSiteInfo& s : m_sites) {
            std::snprintf(b, sizeof b, "{\"SiteSN\":\"%s\",\"SlotNum\":\"%d\",", s.devSN.c_str(), slots);
            text += b;
            for (int j = 0; j < slots && j < kMesMaxSockets; ++j) {
                if (j) text += ",";
                // StatusOf moves the socket's queue on, so polls here and through MesGetStatusJson
                // share the same texts. The index counts from 0, while SKTIDX in the messages
                // counts from 1.
                text += "{\"index\":\"" + std::to_string(j) + "\",\"status\":\"" + StatusOf(s, j) + "\"}";
            }
            text += "}";
        }
        text += "]";
    }
    // A negative size is treated as 0, so it fails the test instead of turning into a huge
    // unsigned number.
    if (!buffer || text.size() + 1 > size_t(size < 0 ? 0 : size)) {
        MesLog("MesGetStatus Error: Buffer Size Is Too Small");
        return 0;
    }
    return CopyOut(text, buffer, size);
}

int CMesInfc::MesGetStatusJson(char* buffer, int size)
{
    if (!Started()) return 1;
    std::string text;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        Json::Value root;
        root["SiteInfo"] = Json::Value(Json::arrayValue);
        uint32_t pass = 0, fail = 0;
        const int slots = m_projInfo.adpRealNum;
        for (MesSiteInfo& s : m_sites) {
            pass += s.passTotal;
            fail += s.failTotal;
            Json::Value site;
            site["SiteSN"] = s.devSN;
            site["SlotNum"] = slots;
            site["SlotInfo"] = Json::Value(Json::arrayValue);
            for (int j = 0; j < slots && j < kMesMaxSockets; ++j) {
                Json::Value e;
                e["index"] = j;
                e["status"] = StatusOf(s, j);
                site["SlotInfo"].append(e);
            }
            root["SiteInfo"].append(site);
        }
        root["Total"] = pass + fail;
        root["Pass"] = pass;
        root["Fail"] = fail;
        text = Styled(root);
    }
    if (!buffer || text.size() + 1 > size_t(size < 0 ? 0 : size)) {
        MesLog("MesGetStatus Error: Buffer Size Is Too Small");
        return 0;
    }
    return CopyOut(text, buffer, size);
}

int CMesInfc::MesGetProgrammerInfo(char* buffer, int size)
{
    MesLog("Call MesGetProgrammerInfo");
    if (!Started()) return 0;
    // Works from a copy because TagAdapterInfo and TagAdapterUID take m_sitesLock to store what
    // the requests below bring in; holding it across those requests would keep them out.
    std::vector<MesSiteInfo> sites = SitesCopy();
    std::string text = "[";
    for (const MesSiteInfo& before : sites) {
        char b[512];
        std::snprintf(b, sizeof b, "{\"SiteSN\":\"%s\",\"Type\":\"%s\",\"SlotNum\":\"%d\",", before.devSN.c_str(),
                      before.type.c_str(), before.socketCount);
        text += b;
        // One site that does not answer ends the whole call with 0, and nothing is written to the
        // buffer.
        if (GetSiteAllSktInfo(before.devSN, 0x20000401) != 0) return 0;
        GetAdapterUID(before.devSN);
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(before.devSN);
        const int count = s ? s->socketCount : 0;
        for (int j = 0; j < count; ++j) {
            if (j) text += ",";
            std::snprintf(b, sizeof b, "{\"index\":\"%d\",\"SN\":\"%llX\",\"limited\":\"%d\",\"current\":\"%d\"}", j,
                          (unsigned long long)s->skt[j].adapterUid, s->skt[j].limited, s->skt[j].current);
            text += b;
        }
        text += "}";
    }
    text += "]";
    if (!buffer || text.size() + 1 > size_t(size < 0 ? 0 : size)) {
        MesLog("MesGetProgrammerInfo Size Is Too Small");
        return 0;
    }
    return CopyOut(text, buffer, size);
}

int CMesInfc::MesGetProgrammerInfoJson(char* buffer, int size)
{
    MesLog("Call MesGetProgrammerInfo_Json");
    int ret = 0;
    if (Started()) {
        std::vector<MesSiteInfo> sites = SitesCopy();
        Json::Value root;
        root["SiteInfo"] = Json::Value(Json::arrayValue);
        bool ok = true;
        for (const MesSiteInfo& before : sites) {
            Json::Value site;
            site["SiteSN"] = before.devSN;
            site["Type"] = before.type;
            site["SlotNum"] = before.socketCount;
            if (GetSiteAllSktInfo(before.devSN, 0x20000403) != 0) {
                ok = false;
                break;
            }
            GetAdapterUID(before.devSN);
            site["SlotInfo"] = Json::Value(Json::arrayValue);
            std::lock_guard<std::mutex> l(m_sitesLock);
            if (MesSiteInfo* s = FindSite(before.devSN)) {
                for (int j = 0; j < s->socketCount; ++j) {
                    char sn[24];
                    // Always 16 digits here, while MesGetProgrammerInfo prints no leading zeros:
                    // 0x1A is "000000000000001A" here and "1A" there.
                    std::snprintf(sn, sizeof sn, "%016llX", (unsigned long long)s->skt[j].adapterUid);
                    Json::Value e;
                    e["index"] = j;
                    e["SN"] = sn;
                    e["limited"] = s->skt[j].limited;
                    e["current"] = s->skt[j].current;
                    e["failcnt"] = s->skt[j].failcnt;
                    site["SlotInfo"].append(e);
                }
            }
            root["SiteInfo"].append(site);
        }
        if (ok) {
            const std::string text = Styled(root);
            if (!buffer || text.size() + 1 > size_t(size < 0 ? 0 : size))
                MesLog("MesGetProgrammerInfo Size Is Too Small");
            else
                ret = CopyOut(text, buffer, size);
        }
    }
    MesLog("Call MesGetProgrammerInfo_Json end");
    return ret;
}

int CMesInfc::MesGetReportJson(char* buffer, int size, int* needed)
{
    MesLog("Call MesGetReport_Json");
    std::vector<uint8_t> report;
    if (!Started() || GetReportJson(report) != 0) {
        if (needed) *needed = 0;
        return 0;
    }
    // Set before the buffer is checked, so a caller can pass a null buffer to learn the size and
    // then call again with enough room.
    if (needed) *needed = int(report.size());
    if (!buffer || report.size() > size_t(size < 0 ? 0 : size)) {
        MesLog("MesGetReport_Json Size Is Too Small");
        return 0;
    }
    // The report is copied as bytes with no closing zero, so a size equal to the report is enough.
    // An empty report succeeds and skips memcpy, as data() may then be null.
    if (!report.empty()) std::memcpy(buffer, report.data(), report.size());
    return 1;
}

int CMesInfc::MesGetChecksumExtJson(char* buffer, int size)
{
    MesLog("Call MesGetChecksumExt_Json");
    if (!Started()) return 1;
    std::string text;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        // Until OnChecksumExtJson has stored a text, the caller gets a valid document with an
        // empty list.
        text = m_checksumExtJson.empty() ? std::string("{\r\n \"ChecksumExtend\":[]\r\n}") : m_checksumExtJson;
    }
    if (!buffer || text.size() + 1 > size_t(size < 0 ? 0 : size)) {
        MesLog("MesGetChecksumExt_Json Error: Buffer Size Is Too Small");
        return 0;
    }
    return CopyOut(text, buffer, size);
}
