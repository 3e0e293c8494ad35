// The TCP transport of the serial-number client: one connection to the
// server, a receive thread that assembles frames and hands each known reply
// to its handler, and a heartbeat thread that sends a heartbeat at every
// period and gives the connection up after more than three periods in a row
// without an answer (then the off-line handler runs on the heartbeat
// thread, which ends right after it).
#pragma once

#include "common/CNetSocket.h"
#include "common/PackTransData.h"
#include "common/platform/CString.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class CSNClientTcp {
public:
    using FrameHandler = std::function<void(const PackTransData&)>;
    using TextHandler = std::function<void(const CString&)>;

    CSNClientTcp() = default;
    ~CSNClientTcp();
    CSNClientTcp(const CSNClientTcp&) = delete;
    CSNClientTcp& operator=(const CSNClientTcp&) = delete;

    // Handlers are set before Connect; the receive thread calls them.
    void SetFrameHandler(uint8_t pdu, FrameHandler handler);
    void SetLogHandler(TextHandler handler);
    void SetOffLineHandler(TextHandler handler);
    // The heartbeat period (4 s unless a test shortens it).
    void SetHeartbeatPeriod(std::chrono::milliseconds period) { m_period = period; }
    // A local address to connect from (empty: any).
    void SetSourceAddress(const CString& address) { m_source = address; }

    // 0 connected (also when it already was), -1 with the last error text.
    int Connect(const CString& ip, int port);
    // Ends the connection and waits for both threads to end; 0. Must not be
    // called from a handler (the threads would wait for themselves).
    int Close();
    // 0 when the whole frame went out, else -1.
    int SendPck(uint8_t pdu, const void* data, uint32_t length);

    bool IsConnected() const { return m_connected.load() != 0; }
    CString GetLastError() const;

private:
    void ReceiveLoop();
    void HeartbeatLoop();
    void Log(const CString& text);
    void SetLastError(const CString& text);

    CNetSocket m_socket;
    CString m_ip;
    int m_port = 0;
    CString m_source;
    std::chrono::milliseconds m_period{4000};

    std::mutex m_handlerLock;
    std::map<uint8_t, FrameHandler> m_frameHandlers;
    TextHandler m_logHandler;
    TextHandler m_offLineHandler;

    mutable std::mutex m_errLock;
    CString m_lastError;

    std::mutex m_connectLock;   // one Connect or Close at a time
    std::atomic<int> m_stop{0};
    std::atomic<uint8_t> m_connected{0};
    std::thread m_recvThread;
    std::thread m_heartThread;
    std::mutex m_heartLock;
    std::condition_variable m_heartWake;
    bool m_heartMark = false;
};
