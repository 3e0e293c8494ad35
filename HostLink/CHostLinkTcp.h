// HostLink's link to the automation application (AutoApp) over loopback
// TCP: a client that opens one connection per message HostLink sends and
// reads the acknowledgement, a listener on which the AutoApp sends its own
// commands (one frame per connection), and the one-shot task-data exchange.
// Frames are PackMsg records: 'S' 'A', command, length n, n data bytes, sum
// of all before it.
//
// Threads: the accept loop runs on its own worker and calls the sink there;
// the client side runs on its caller's thread and serves one message at a
// time (a second caller fails at once instead of sharing the connection).
#pragma once

#include "common/CWorkThread.h"
#include "common/TcpLink.h"
#include "common/platform/CString.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CHostLinkTcp;

// The frames the listener takes and what the link reports; installed by the
// owner at Start.
class IHostLinkTcpSink {
public:
    virtual ~IHostLinkTcpSink() = default;
    // Commands 0xE4, 0xE6, 0xE8 with their data; each sends its own
    // acknowledgement through link.SendAck.
    virtual void OnGetSiteEn(CHostLinkTcp& link, const std::vector<uint8_t>& data) = 0;
    virtual void OnSetChipEn(CHostLinkTcp& link, const std::vector<uint8_t>& data) = 0;
    virtual void OnQueryICStatus(CHostLinkTcp& link, const std::vector<uint8_t>& data) = 0;
    // Every frame sent or received, serialised.
    virtual void OnDump(const std::vector<uint8_t>& frame) = 0;
    virtual void OnLinkLog(const std::string& text) = 0;
};

class CHostLinkTcp {
public:
    static constexpr uint8_t kGetSiteEn = 0xE4;
    static constexpr uint8_t kSetChipEn = 0xE6;
    static constexpr uint8_t kQueryICStatus = 0xE8;
    static constexpr uint8_t kSiteReady = 0x63;
    static constexpr uint8_t kSetResult = 0x67;
    static constexpr uint8_t kTellICStatus = 0x68;
    // Largest data length a frame may carry (256 bytes in all).
    static constexpr int kMaxData = 251;
    // A silent peer on an accepted connection is given up after this.
    static constexpr uint32_t kAcceptedRecvTimeoutMs = 5000;
    static constexpr UINT kMsgAcceptLoop = 0x902;

    CHostLinkTcp();
    ~CHostLinkTcp();
    CHostLinkTcp(const CHostLinkTcp&) = delete;
    CHostLinkTcp& operator=(const CHostLinkTcp&) = delete;

    // The AutoApp's port and the listener's (64100 and 64101 unless set;
    // listener port 0 takes a free one, see ListenPort).
    void SetEndPoints(int autoAppPort, int listenPort);
    int ListenPort() const;

    int Start(IHostLinkTcpSink* sink);
    void Close();
    bool Ready() const { return m_ready.load() != 0; }

    // 0 connected, -1 failed, 1 the client connection is open already.
    int ConnectAutoApp();
    void CloseClient();
    // 0 sent, -1 failed.
    int SendPack(uint8_t command, const std::vector<uint8_t>& data);
    // 1 a frame was read (code = its one data byte), 0 the AutoApp closed,
    // -1 error or malformed frame.
    int ReceiveAck(uint8_t* code);
    // On the accept thread, inside a sink call: the acknowledgement of the
    // frame being handled.
    void SendAck(uint8_t command, uint8_t code);
    std::string LastError();
    // Held by a sender for its whole exchange; false when another sender
    // has it.
    bool TryLockClient() { return m_clientLock.try_lock(); }
    void UnlockClient() { m_clientLock.unlock(); }

    // The task-data exchange with address:port: 1 accepted ('0'), else 0.
    // Lines go to log.
    static int LoadTaskData(int taskType, const std::string& text, const std::string& address, int port,
                            const std::function<void(const std::string&)>& log);

    // One received frame as the accept loop handles it: parsed, dumped and
    // handed to the sink, or acknowledged with 1 (malformed) or 2 (not a
    // command of the link) on the accepted connection.
    void HandleFrame(const uint8_t* bytes, int length);

    // Frame coding: the serialised frame; and a parse that checks only the
    // sum (any tag bytes are accepted).
    static std::vector<uint8_t> BuildFrame(uint8_t command, const std::vector<uint8_t>& data);
    static bool ParseFrame(const uint8_t* bytes, size_t length, uint8_t* command, std::vector<uint8_t>& data);

private:
    static int AcceptProc(const MSG& msg, void* context);
    void AcceptLoop();
    void SetError(const std::string& text);
    void Log(const std::string& text);

    std::atomic<IHostLinkTcpSink*> m_sink{nullptr};
    std::atomic<int> m_ready{0};
    CNetSocket m_accepted;
    TcpLink m_autoApp{"127.0.0.1", 64100};
    TcpLink m_listener{"127.0.0.1", 64101};
    std::mutex m_errLock;
    std::string m_lastError;
    CWorkThread m_acceptThread;
    std::atomic<int> m_stopping{0};
    int m_connectAttempts = 3;
    int m_attemptDelayMs = 200;
    std::mutex m_clientLock;
};
