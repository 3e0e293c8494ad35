// The one client of the serial-number verification server. It connects
// when the operator confirms the server address (Start), asks for the
// batch's parameter block, keeps the connection alive through its transport
// and reconnects once, on its own worker, after the transport went off-line.
// Replies are stored where the job flow and the programmer link read them.
//
// Replies carry no request identifier, so at most one check request (a
// check list or a UID list) is outstanding for the whole client: a sender
// waits until the previous one has its reply taken (or timed out), and a
// check reply that arrives while none is outstanding is dropped. Two sites
// can therefore never take each other's results. A check whose reply nobody
// takes within the check wait is given up when the next one is sent.
#pragma once

#include "CSNClientTcp.h"

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "devlink/SNCommands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// One serial-number record of a socket: its groups of address, length and bytes.
struct SNSocketRecord {
    struct Group {
        uint64_t address = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Group> groups;
};

// What one check brought back: the server's reply text and, for a check of
// the programmer's read-back or by UID, the sockets' records and the mask of
// the sockets they belong to.
struct SNCheckResult {
    CString reply;
    std::vector<uint8_t> sockets;
    std::vector<SNSocketRecord> records;
    uint8_t mask = 0;
};

class CSNClientMng : public CLogMsg {
public:
    static CSNClientMng& GetInstance();
    ~CSNClientMng() override;

    // Connects to the server and asks for the parameter block; true when
    // connected. Any earlier connection is closed first.
    bool Start(const CString& ip, int port);
    // The same connection again, without asking for the parameters.
    bool Reconnect();
    // Closes the connection, ends the reconnect worker and forgets every
    // reply: the client as it was at program start.
    void Shutdown();

    bool IsConnected() const { return m_tcp.IsConnected(); }
    std::atomic<uint8_t> m_bInUse{0};   // set while the client serves the loaded project

    // Requests. Each returns 0 once its frame went out, -1 otherwise.
    // A check list (PDU 0x01) or UID list (PDU 0x04) waits up to the check
    // wait for the previous check to end (then gives it up); its reply is
    // taken with TakeCheckReply.
    int SendSNCheckList(const CString& text);
    int SendUIDCheckList(const CString& json);
    // The same requests made for one caller (a site's link): the check is
    // that caller's until it takes its result, and the read-back's records
    // travel with it, so no other site's check can replace them.
    int SendSNCheckList(const CString& text, const void* owner, std::vector<uint8_t> sockets,
                        std::vector<SNSocketRecord> records, uint8_t mask);
    int SendUIDCheckList(const CString& json, const void* owner);
    int SendRepeatUIDCheck(const CString& text);
    int SendCreateFile(const std::vector<uint8_t>& description);
    int SendInsertDB(const std::vector<uint8_t>& row);
    // Waits for the reply of the outstanding check: true with its text. The
    // check ends either way, so a late reply is dropped.
    bool TakeCheckReply(CString& text, std::chrono::milliseconds wait);
    // The result of the caller's own outstanding check, waited for up to
    // wait: true with reply, records and mask. False at once when the
    // outstanding check is not the caller's (none was sent for it); a check
    // of the caller's ends either way.
    bool TakeCheckResult(const void* owner, SNCheckResult& result, std::chrono::milliseconds wait);

    // Parameters of the last parameter block.
    bool ParamsReceived() const { return m_paramsReceived.load() != 0; }
    CString GetCheckMode() const;
    uint32_t GetGroupCount() const;
    std::vector<SNBatchParam> GetBatchParams() const;
    void SetBatchParams(std::vector<SNBatchParam> params);

    // Results of a check by UID (PDU 0x05) or of a verification reply from
    // the programmer: socket numbers and their records, and the mask. Taking
    // them empties both lists.
    void SetSocketRecords(std::vector<uint8_t> sockets, std::vector<SNSocketRecord> records, uint8_t mask);
    void TakeSocketRecords(std::vector<uint8_t>& sockets, std::vector<SNSocketRecord>& records);
    uint8_t GetActiveMask() const { return m_activeMask.load(); }

    // Insert results (PDU 0x08) by device and socket; taking one removes it.
    bool TakeInsertResult(const CString& device, int socket, CString& result);
    // Repeat-UID results (PDU 0x07) by device; taking one removes it.
    bool TakeRepeatUIDResult(const CString& device, CString& result);

    // Verification counter: the batch total set by the SNDB button, then one
    // more for every socket verified.
    std::atomic<uint32_t> m_verifyCounter{0};
    void SetVerifyCounter(uint32_t total) { m_verifyCounter = total; }

    // Tests shorten the waits.
    struct Timing {
        std::chrono::milliseconds heartbeat{4000};
        std::chrono::milliseconds reconnectDelay{3000};
        std::chrono::milliseconds offLineNotice{2000};
        std::chrono::milliseconds checkWait{10000};
    };
    void SetTiming(const Timing& timing);
    void SetSourceAddress(const CString& address) { m_tcp.SetSourceAddress(address); }
    CSNClientTcp& Transport() { return m_tcp; }

    // The frame handlers, called on the receive thread.
    void HandleSNCheckRet(const PackTransData& frame);
    int GetRequestSNPara(const PackTransData& frame);
    int HandleUIDCheckRet(const PackTransData& frame);
    void HandleRepeatUIDCheckRet(const PackTransData& frame);
    void HandleInsertDBResult(const PackTransData& frame);

private:
    CSNClientMng() = default;
    void RegisterHandlers();
    void OnLog(const CString& text);
    void OnOffLine(const CString& text);
    void ReconnectWorker();
    int BeginCheck(uint8_t pdu, const CString& text, const void* owner, SNCheckResult* records);
    // The reply of the outstanding check, with the records of a by-UID
    // reply; dropped when no check waits for one.
    void StoreCheckReply(const CString& text, SNCheckResult* records = nullptr);

    CSNClientTcp m_tcp;
    CString m_ip;
    int m_port = 0;

    mutable std::mutex m_lock;   // everything below except the atomics
    std::condition_variable m_checkWake;
    bool m_checkOutstanding = false;
    bool m_checkArrived = false;
    const void* m_checkOwner = nullptr;
    CString m_checkReply;
    std::atomic<int> m_paramsReceived{0};
    CString m_checkMode = "0";
    uint32_t m_groupCount = 0;
    std::vector<SNBatchParam> m_batchParams;
    std::vector<uint8_t> m_sockets;
    std::vector<SNSocketRecord> m_records;
    std::atomic<uint8_t> m_activeMask{0};
    std::map<CString, std::map<int, CString>> m_insertResults;
    std::map<CString, CString> m_repeatResults;
    Timing m_timing;

    // The reconnect worker: the off-line handler only wakes it, so that the
    // reconnect's Close can wait for the heartbeat thread that went off-line.
    std::mutex m_workerLock;
    std::condition_variable m_workerWake;
    std::thread m_worker;
    bool m_workerStop = false;
    bool m_reconnectWanted = false;
};
