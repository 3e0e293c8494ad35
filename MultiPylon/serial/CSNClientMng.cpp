/*
 * Keeps one connection to the verification server and matches its replies to the callers that wait
 * for them. Senders put a frame on the transport; the frame handlers parse what comes back and
 * store it under m_lock, where the Take methods collect it. Check requests share a single slot,
 * described by the m_check fields and guarded through m_checkWake, while insert and repeat-UID
 * results are filed by device. A separate worker with its own lock does the reconnecting. Start
 * must come first, as it registers the handlers and starts that worker.
 */
#include "CSNClientMng.h"

#include "common/CSerial.h"
#include "common/JsonText.h"

#include <climits>
#include <cstdlib>

CSNClientMng& CSNClientMng::GetInstance()
{
    static CSNClientMng instance;
    return instance;
}

// The worker must be joined before m_worker is destroyed, since destroying a joinable std::thread
// ends the program. After an earlier Shutdown there is no worker left to join.
CSNClientMng::~CSNClientMng() { Shutdown(); }

void CSNClientMng::SetTiming(const Timing& timing)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_timing = timing;
    }
    // The transport is told outside m_lock; the other waits are read from m_timing when they are
    // next needed.
    m_tcp.SetHeartbeatPeriod(timing.heartbeat);
}

void CSNClientMng::RegisterHandlers()
{
    // Setting a handler replaces the one before, so repeated starts do not
    // call a handler twice.
    m_tcp.SetFrameHandler(SEND_SN_CHECK_RET_S2C, [this](const PackTransData& f) { HandleSNCheckRet(f); });
    m_tcp.SetFrameHandler(SEND_PARA_S2C, [this](const PackTransData& f) {
        int ret = GetRequestSNPara(f);
        // This handler returns 1 for success and 0 for failure, the reverse of the send methods,
        // hence the log level chosen here.
        PrintLog(ret ? LOG_NORMAL : LOG_ERROR, "[Client]Recv CMD GetRequestSNPara Call Back, Ret =%d \r\n", ret);
    });
    m_tcp.SetFrameHandler(SN_CHECK_Ret_BY_UID_S2C, [this](const PackTransData& f) { HandleUIDCheckRet(f); });
    m_tcp.SetFrameHandler(CHECK_REPEAT_UID_S2C, [this](const PackTransData& f) { HandleRepeatUIDCheckRet(f); });
    m_tcp.SetFrameHandler(SERVER_INSERT_DB_RESULT_S2C, [this](const PackTransData& f) { HandleInsertDBResult(f); });
    m_tcp.SetLogHandler([this](const CString& t) { OnLog(t); });
    m_tcp.SetOffLineHandler([this](const CString& t) { OnOffLine(t); });
}

// True means connected only. The parameter block arrives later on the receive thread, and
// ParamsReceived turns true once it has been read whole.
bool CSNClientMng::Start(const CString& ip, int port)
{
    m_paramsReceived = 0;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_checkMode = "0";
        m_ip = ip;
        m_port = port;
    }
    // Done before connecting, so that the first frame already finds its handler.
    RegisterHandlers();
    {
        std::lock_guard<std::mutex> l(m_workerLock);
        // A reconnect still wanted for the earlier connection is cancelled, as this call connects
        // anew. The worker itself is started only once and serves later starts too; after a
        // Shutdown a new one is made.
        m_reconnectWanted = false;
        if (!m_worker.joinable()) {
            m_workerStop = false;
            m_worker = std::thread(&CSNClientMng::ReconnectWorker, this);
        }
    }
    m_tcp.Close();
    if (m_tcp.Connect(ip, port) != 0) {
        PrintLog(LOG_ERROR, "%s", m_tcp.GetLastError().GetString());
        m_tcp.Close();
        return false;
    }
    PrintLog(LOG_NORMAL, "[Client]Send CMD GetRequestSNPara \r\n");
    m_tcp.SendPck(GET_PARA_C2S, nullptr, 0);
    return true;
}

bool CSNClientMng::Reconnect()
{
    m_paramsReceived = 0;
    CString ip;
    int port;
    {
        // The address is copied so that m_lock is not held while connecting, which would block the
        // handlers and every caller waiting for a reply.
        std::lock_guard<std::mutex> l(m_lock);
        ip = m_ip;
        port = m_port;
    }
    m_tcp.Close();
    if (m_tcp.Connect(ip, port) != 0) {
        m_tcp.Close();
        return false;
    }
    return true;
}

void CSNClientMng::Shutdown()
{
    {
        // Set under the worker's lock: otherwise the change could fall between the worker's test
        // of the flag and its going to sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> l(m_workerLock);
        m_workerStop = true;
    }
    m_workerWake.notify_all();
    // The worker ends before the connection is closed, so no reconnect of its own can open it
    // again afterwards.
    if (m_worker.joinable()) m_worker.join();
    m_tcp.Close();
    m_bInUse = 0;
    m_paramsReceived = 0;
    m_activeMask = 0;
    m_verifyCounter = 0;
    // Taken only after the join: the worker takes m_lock itself to read the timing, so joining it
    // with the lock held could wait for ever.
    std::lock_guard<std::mutex> l(m_lock);
    m_checkOutstanding = false;
    m_checkArrived = false;
    m_checkOwner = nullptr;
    m_checkReply.Empty();
    m_checkMode = "0";
    m_groupCount = 0;
    m_batchParams.clear();
    m_sockets.clear();
    m_records.clear();
    m_insertResults.clear();
    m_repeatResults.clear();
    m_timing = Timing();
    m_tcp.SetHeartbeatPeriod(m_timing.heartbeat);
    // Callers still waiting for a reply or for the slot wake up and find no check outstanding.
    m_checkWake.notify_all();
}

void CSNClientMng::OnLog(const CString& text) { PrintLog(LOG_WARNING, "%s", text.GetString()); }

void CSNClientMng::OnOffLine(const CString&)
{
    {
        std::lock_guard<std::mutex> l(m_workerLock);
        m_reconnectWanted = true;
    }
    m_workerWake.notify_all();
}

// Makes one attempt for each round. With the default timing it waits 3000 ms, tries, and if that
// fails logs the off-line message 2000 ms later, then sleeps until the next off-line notice.
void CSNClientMng::ReconnectWorker()
{
    std::unique_lock<std::mutex> l(m_workerLock);
    for (;;) {
        m_workerWake.wait(l, [this] { return m_workerStop || m_reconnectWanted; });
        if (m_workerStop) return;
        // Cleared before the attempt, so a notice that comes during it is kept and starts another
        // round.
        m_reconnectWanted = false;
        Timing t;
        {
            // The only place where both locks are held, m_workerLock first. Taking them in the
            // other order elsewhere could deadlock.
            std::lock_guard<std::mutex> g(m_lock);
            t = m_timing;
        }
        // The wait doubles as the delay: it returns true only when a stop is wanted, and false
        // when the time has run out.
        if (m_workerWake.wait_for(l, t.reconnectDelay, [this] { return m_workerStop; })) return;
        // Released during the attempt, so that OnOffLine and Shutdown can set their flags without
        // waiting for the connection.
        l.unlock();
        bool ok = Reconnect();
        l.lock();
        if (ok) continue;
        if (m_workerWake.wait_for(l, t.offLineNotice, [this] { return m_workerStop; })) return;
        PrintLog(LOG_ERROR, "SN Network Status: Off-Line, Attention Please");
    }
}

// Claims the single check slot, puts the request's records in place and sends the text. A null
// records pointer means that the request brings none, so those stored are cleared; a by-UID reply
// supplies its own later.
int CSNClientMng::BeginCheck(uint8_t pdu, const CString& text, const void* owner, SNCheckResult* records)
{
    {
        std::unique_lock<std::mutex> l(m_lock);
        // A check whose reply nobody took within the wait is given up: its
        // reply, should it still come, is dropped with it.
        if (!m_checkWake.wait_for(l, m_timing.checkWait, [this] { return !m_checkOutstanding; }))
            PrintLog(LOG_WARNING, "[Client]the check before was not taken in time; its reply is dropped");
        // The slot is marked before the frame is sent, because StoreCheckReply drops a reply that
        // finds no check outstanding, and the answer may come at once on the receive thread.
        m_checkOutstanding = true;
        m_checkArrived = false;
        m_checkOwner = owner;
        m_checkReply.Empty();
        // The records of this check replace those of the one before, now
        // that nobody waits for them any more.
        if (records) {
            m_sockets = std::move(records->sockets);
            m_records = std::move(records->records);
            m_activeMask = records->mask;
        } else {
            m_sockets.clear();
            m_records.clear();
            m_activeMask = 0;
        }
    }
    // Texts go with their terminating zero.
    if (m_tcp.SendPck(pdu, text.GetString(), uint32_t(text.GetLength()) + 1) == 0) return 0;
    std::lock_guard<std::mutex> l(m_lock);
    // Nothing was sent, so no reply will come: the slot is freed at once and the next sender need
    // not wait out the check wait.
    m_checkOutstanding = false;
    m_checkOwner = nullptr;
    m_checkWake.notify_all();
    return -1;
}

int CSNClientMng::SendSNCheckList(const CString& text)
{
    // Without an owner the records stay as SetSocketRecords left them.
    SNCheckResult kept;
    {
        std::lock_guard<std::mutex> l(m_lock);
        // Copied, not moved, because BeginCheck may still wait for the check before, whose owner
        // can take these records meanwhile.
        kept.sockets = m_sockets;
        kept.records = m_records;
        kept.mask = m_activeMask.load();
    }
    return BeginCheck(REQUEST_CHECH_SN_C2S, text, nullptr, &kept);
}

int CSNClientMng::SendUIDCheckList(const CString& json)
{
    return BeginCheck(REQUEST_CHECK_SN_BY_UID_C2S, json, nullptr, nullptr);
}

int CSNClientMng::SendSNCheckList(const CString& text, const void* owner, std::vector<uint8_t> sockets,
                                  std::vector<SNSocketRecord> records, uint8_t mask)
{
    SNCheckResult r{CString(), std::move(sockets), std::move(records), mask};
    return BeginCheck(REQUEST_CHECH_SN_C2S, text, owner, &r);
}

int CSNClientMng::SendUIDCheckList(const CString& json, const void* owner)
{
    return BeginCheck(REQUEST_CHECK_SN_BY_UID_C2S, json, owner, nullptr);
}

// Does not use the check slot: its reply names the device and is filed under that name, so it can
// be outstanding beside a check.
int CSNClientMng::SendRepeatUIDCheck(const CString& text)
{
    return m_tcp.SendPck(CHECK_REPEAT_UID_C2S, text.GetString(), uint32_t(text.GetLength()) + 1);
}

int CSNClientMng::SendCreateFile(const std::vector<uint8_t>& description)
{
    return m_tcp.SendPck(CREATE_SN_FILE_C2S, description.data(), uint32_t(description.size()));
}

int CSNClientMng::SendInsertDB(const std::vector<uint8_t>& row)
{
    return m_tcp.SendPck(INSERT_DB_C2S, row.data(), uint32_t(row.size()));
}

// Takes the reply whoever sent the check, as it does not look at the owner. It returns false at
// once when nothing is outstanding, and leaves text unchanged whenever it returns false.
bool CSNClientMng::TakeCheckReply(CString& text, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (!m_checkOutstanding) return false;
    bool got = m_checkWake.wait_for(l, wait, [this] { return m_checkArrived || !m_checkOutstanding; });
    // The wait also ends when the check was ended by someone else, in which case there is no reply
    // to hand over.
    got = got && m_checkArrived;
    if (got) text = m_checkReply;
    m_checkArrived = false;
    m_checkReply.Empty();
    m_checkOutstanding = false;
    m_checkOwner = nullptr;
    m_checkWake.notify_all();
    return got;
}

bool CSNClientMng::TakeCheckResult(const void* owner, SNCheckResult& result, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> l(m_lock);
    // Tested afresh after the wait, since the lock is free while waiting and the slot may have
    // passed to another caller by then.
    auto ours = [this, owner] { return m_checkOutstanding && m_checkOwner == owner; };
    if (!ours()) return false;
    m_checkWake.wait_for(l, wait, [&] { return !ours() || m_checkArrived; });
    // The slot now belongs to another check or is free, so its state must be left alone. Clearing
    // it here would end someone else's check.
    if (!ours()) return false;
    const bool got = m_checkArrived;
    if (got) {
        result.reply = m_checkReply;
        result.sockets = std::move(m_sockets);
        result.records = std::move(m_records);
        result.mask = m_activeMask.load();
    }
    // Reached on a timeout as well: the records of a check that brought no reply are discarded
    // with it.
    m_sockets.clear();
    m_records.clear();
    m_checkArrived = false;
    m_checkReply.Empty();
    m_checkOutstanding = false;
    m_checkOwner = nullptr;
    m_checkWake.notify_all();
    return got;
}

void CSNClientMng::StoreCheckReply(const CString& text, SNCheckResult* records)
{
    std::lock_guard<std::mutex> l(m_lock);
    // A second reply to the same check is dropped too, so the first stays until it is taken.
    if (!m_checkOutstanding || m_checkArrived) {
        PrintLog(LOG_WARNING, "[Client]check reply without a request dropped: %s", text.GetString());
        return;
    }
    // Without records in the reply, those that came with the request stay and are handed out
    // together with the text.
    if (records) {
        m_sockets = std::move(records->sockets);
        m_records = std::move(records->records);
        m_activeMask = records->mask;
    }
    m_checkReply = text;
    m_checkArrived = true;
    m_checkWake.notify_all();
}

void CSNClientMng::HandleSNCheckRet(const PackTransData& frame)
{
    PrintLog(LOG_NORMAL, "HandleSNCheckRet");
    StoreCheckReply(frame.PayloadText());
}

// Reads the parameter block and returns 1 when every entry was usable, 0 otherwise. The four
// top-level members are checked before anything is stored, so a block lacking one leaves the
// earlier values in place.
int CSNClientMng::GetRequestSNPara(const PackTransData& frame)
{
    Json::Value root;
    if (!ParseJsonText(frame.PayloadText(), root, this) || !root.isObject()) return 0;
    const Json::Value& uid = root["UIDEn"];
    const Json::Value& calc = root["SNTCalc"];
    const Json::Value& group = root["SNGroup"];
    const Json::Value& info = root["SNInfo"];
    if (!uid.isString() || !calc.isString() || !group.isString() || !info.isArray()) return 0;
    std::vector<SNBatchParam> params;
    bool whole = true;
    for (const Json::Value& e : info) {
        if (!e.isObject() || !e["SNLocation"].isString() || !e["SNLen"].isString()) {
            whole = false;
            break;
        }
        // Read as signed 32-bit hexadecimal: values above the largest stay at it.
        auto hex = [](const std::string& s) {
            // "1FFF0" gives 131056, while "FFFFFFFF" is 4294967295, above INT_MAX, and becomes
            // 2147483647.
            long long v = std::strtoll(s.c_str(), nullptr, 16);
            if (v > INT_MAX) v = INT_MAX;
            if (v < INT_MIN) v = INT_MIN;
            return int32_t(v);
        };
        // Widened with its sign and then split into a low and a high word. 131056 gives the words
        // 131056 and 0; a negative value would fill the high word with ones.
        uint64_t address = uint64_t(int64_t(hex(e["SNLocation"].asString())));
        uint32_t length = uint32_t(hex(e["SNLen"].asString()));
        params.push_back(SNBatchParam{{uint32_t(address), uint32_t(address >> 32), length}});
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_checkMode = uid.asString();
    // Decimal, unlike the entries' fields; text that does not start with a number gives 0.
    m_groupCount = uint32_t(std::strtoul(group.asString().c_str(), nullptr, 10));
    m_batchParams = std::move(params);
    if (!whole) return 0;
    // Set after the values are stored, so whoever sees ParamsReceived true finds them in place.
    m_paramsReceived = 1;
    return 1;
}

// The frame holds a length, a block of that many bytes with the sockets' records, and then the
// reply text. Returns 0 when the block could be read and -1 when it ends early.
int CSNClientMng::HandleUIDCheckRet(const PackTransData& frame)
{
    PrintLog(LOG_NORMAL, "HandleUIDCheckRet");
    CSerial s(frame.payload.data(), uint32_t(frame.payload.size()));
    std::vector<uint8_t> sockets;
    std::vector<SNSocketRecord> records;
    uint8_t mask = 0;
    try {
        uint32_t n = 0;
        s >> n;
        // The length comes from the frame, so it is compared with the bytes left before a block of
        // that size is read.
        if (n > s.GetLength()) throw CQJException();
        CSerial part(s.GetData(), n);
        s.DeleteBuffer(n);
        uint8_t ignored = 0;
        part >> ignored >> mask;
        for (int entries = 0; entries < 8 && part.GetLength(); ++entries) {
            uint8_t socket = 0;
            part >> socket;
            // Bit 0 of the mask stands for socket 1. With a mask of 5, sockets 1 and 3 are read,
            // since 1 << 2 is 4 and is set, while a 2 is passed over as a single byte. A
            // passed-over byte still counts towards the eight entries.
            if (socket < 1 || socket > 8 || !(mask & (1u << (socket - 1)))) continue;
            SNSocketRecord rec;
            uint32_t groups = 0;
            part >> groups;
            for (uint32_t g = 0; g < groups; ++g) {
                SNSocketRecord::Group grp;
                uint32_t len = 0;
                part >> grp.address >> len;
                // Checked before the resize, so that a wrong length cannot ask for a huge buffer.
                if (len > part.GetLength()) throw CQJException();
                grp.bytes.resize(len);
                part.SerialOutBuff(len, grp.bytes.data());
                rec.groups.push_back(std::move(grp));
            }
            sockets.push_back(socket);
            records.push_back(std::move(rec));
        }
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "HandleUIDCheckRet: the reply ends early");
        // An empty reply is stored so that the waiting caller wakes now instead of waiting out its
        // time. It then gets true with an empty text.
        StoreCheckReply(CString());
        return -1;
    }
    std::string rest(reinterpret_cast<const char*>(s.GetData() ? s.GetData() : (const uint8_t*)""), s.GetLength());
    SNCheckResult r{CString(), std::move(sockets), std::move(records), mask};
    // The text ends at its first zero byte; without one, find returns npos and the whole rest is
    // taken.
    StoreCheckReply(CString(rest.substr(0, rest.find('\0'))), &r);
    return 0;
}

void CSNClientMng::HandleRepeatUIDCheckRet(const PackTransData& frame)
{
    CString text = frame.PayloadText();
    Json::Value root;
    if (!ParseJsonText(text, root, this) || !root.isObject()) return;
    if (!root.isMember("List") || !root["Cur_Dev"].isString()) return;
    std::lock_guard<std::mutex> l(m_lock);
    // The whole reply text is kept, not only its list. A newer reply for the same device replaces
    // one that nobody took.
    m_repeatResults[CString(root["Cur_Dev"].asString())] = text;
}

void CSNClientMng::HandleInsertDBResult(const PackTransData& frame)
{
    PrintLog(LOG_NORMAL, "[Client]HandleInsertDBResult");
    Json::Value root;
    if (!ParseJsonText(frame.PayloadText(), root, this) || !root.isObject()) return;
    if (!root["Cur_Dev"].isString() || !root["SktIdx"].isIntegral() || !root["InsertResult"].isIntegral()) return;
    CString result;
    result.Format("%d", root["InsertResult"].asInt());
    std::lock_guard<std::mutex> l(m_lock);
    // Filed by device and then by socket, so results of several sockets wait side by side; a
    // second result for the same socket replaces the first.
    m_insertResults[CString(root["Cur_Dev"].asString())][root["SktIdx"].asInt()] = result;
}

CString CSNClientMng::GetCheckMode() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_checkMode;
}

uint32_t CSNClientMng::GetGroupCount() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_groupCount;
}

// Hands out a copy, so the caller can go through it without the lock while a new block arrives.
std::vector<SNBatchParam> CSNClientMng::GetBatchParams() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_batchParams;
}

// Stays in force until the next parameter block replaces it.
void CSNClientMng::SetBatchParams(std::vector<SNBatchParam> params)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_batchParams = std::move(params);
}

void CSNClientMng::SetSocketRecords(std::vector<uint8_t> sockets, std::vector<SNSocketRecord> records, uint8_t mask)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_sockets = std::move(sockets);
    m_records = std::move(records);
    m_activeMask = mask;
}

void CSNClientMng::TakeSocketRecords(std::vector<uint8_t>& sockets, std::vector<SNSocketRecord>& records)
{
    std::lock_guard<std::mutex> l(m_lock);
    sockets = std::move(m_sockets);
    records = std::move(m_records);
    // A moved-from vector has no guaranteed content, so both are cleared to make sure that the
    // next taker finds them empty. The mask is left as it is.
    m_sockets.clear();
    m_records.clear();
}

// Does not wait: false means that no result is there yet, and result is left unchanged.
bool CSNClientMng::TakeInsertResult(const CString& device, int socket, CString& result)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto d = m_insertResults.find(device);
    if (d == m_insertResults.end()) return false;
    auto s = d->second.find(socket);
    if (s == d->second.end()) return false;
    result = s->second;
    d->second.erase(s);
    return true;
}

bool CSNClientMng::TakeRepeatUIDResult(const CString& device, CString& result)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_repeatResults.find(device);
    if (it == m_repeatResults.end()) return false;
    result = it->second;
    m_repeatResults.erase(it);
    return true;
}
