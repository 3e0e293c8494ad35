// The loopback TCP transport to the automation application. As a client it
// sends one "SA" frame to the application's listener (endpoint 1) and waits
// for its acknowledgement; as a server it accepts the application's frames
// on this program's listener (endpoint 2), hands commands 0xE4, 0xE6 and
// 0xE8 to the registered handlers and answers every other frame itself.
// Each connection carries one frame and its acknowledgement.
#pragma once

#include "CDelegate.h"
#include "CNetSocket.h"
#include "CWorkThread.h"
#include "PackMsg.h"
#include "TcpLink.h"
#include "common/platform/CString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class HostLinkTcp {
public:
    static constexpr uint8_t kCmdSiteEnable = 0xE4;
    static constexpr uint8_t kCmdChipsReady = 0xE6;
    static constexpr uint8_t kCmdStatusQuery = 0xE8;
    // Acknowledgement codes.
    static constexpr uint8_t kAckAccepted = 0;
    static constexpr uint8_t kAckRefused = 1;
    static constexpr uint8_t kAckUnknown = 2;
    // A connection that stays silent this long (or a peer that does not
    // acknowledge) fails the exchange instead of holding the link.
    static constexpr uint32_t kSocketTimeoutMs = 3000;
    static constexpr int kConnectTries = 3;
    static constexpr uint32_t kConnectWaitMs = 200;

    HostLinkTcp();
    // Stops the transport, then drops every registered delegate.
    ~HostLinkTcp();
    HostLinkTcp(const HostLinkTcp&) = delete;
    HostLinkTcp& operator=(const HostLinkTcp&) = delete;

    // Listens on endpoint 2 and starts the server loop; 0 or -1 (see the
    // last error text; a failed socket creation is also shown in a box).
    int Start();
    // Ends the server loop and closes every connection; 0.
    int Stop();
    int IsStarted() const { return m_started.load(); }
    CString GetLastErrorText() const;

    // Client side; the owner serialises the exchanges.
    // Opens the client connection unless it is open: 0 or -1.
    int Connect();
    // Builds a frame and sends it on the client connection: 0 or -1.
    int SendPack(uint8_t command, uint8_t length, const void* data);
    // Receives one frame: 1 received (code = its one data byte, or 1 for a
    // frame of another length), 0 the peer closed, -1 error.
    int GetAck(uint8_t* code);
    int CloseClient();

    // Sends the acknowledgement (command of the answered frame, one code
    // byte) on the connection; 0 or -1. Handlers answer on GetAccepted().
    int SendAck(CNetSocket& connection, const PackMsg& answered, uint8_t code);
    CNetSocket& GetAccepted() { return m_accepted; }
    // The port the server listens on while started (useful with port 0); -1.
    int GetServerPort() const { return m_server.GetLocalPort(); }

    // Registered before Start. Command handlers and frame observers receive
    // a PackMsg*, trace observers a CString*. A command handler checks the
    // payload, acknowledges it and acts; false counts as a failed frame.
    CDelegateList m_onSiteEnable;  // 0xE4
    CDelegateList m_onChipsReady;  // 0xE6
    CDelegateList m_onStatusQuery; // 0xE8
    CDelegateList m_onFrame;       // every valid frame received and every frame sent
    CDelegateList m_onTrace;

    // Endpoint 1: the automation application's listener; endpoint 2: ours.
    // Set before Start / Connect.
    TcpLink m_autoApp{"127.0.0.1", 64100};
    TcpLink m_local{"127.0.0.1", 64101};

private:
    static int WorkerProc(const MSG& msg, void* context);
    void ServerLoop();
    // 1 handled, -1 refused or failed.
    int HandleFrame(const unsigned char* bytes, int count);
    void SetLastError(const CString& text);
    void Trace(const char* text);
    void NotifyFrame(PackMsg& msg);
    int SendFrame(CNetSocket& socket, uint8_t command, uint8_t length, const void* data);

    std::atomic<int> m_started{0};
    std::atomic<int> m_stop{0};
    CNetSocket m_server;
    CNetSocket m_accepted;
    CWorkThread m_worker;
    mutable std::mutex m_errLock;
    CString m_lastError;
};
