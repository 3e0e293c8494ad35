// NumberHub's TCP server: a listener that hands each client address a slot
// of a fixed pool, and per slot a receiver (frames to the dispatcher) and a
// heartbeat monitor that cuts a client after three periods in a row without
// a heartbeat. Check requests (0x01) and parameter requests (0x30) go to the
// handlers the owner sets; heartbeats are echoed; anything else is ignored.
//
// A full pool refuses only the surplus connection (closed and logged) and
// goes on listening; a slot whose client was cut serves a new address when
// no free slot is left.
#pragma once

#include "ClientSlot.h"
#include "ILog.h"

#include "common/CNetSocket.h"
#include "common/PackTransData.h"
#include "common/platform/CString.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CSNServerTcp {
public:
    // A handler replaces the frame by its reply and returns true, or false
    // when there is nothing to send.
    using FrameHandler = std::function<bool(PackTransData&)>;
    using TextHandler = std::function<void(const CString&)>;

    CSNServerTcp() = default;
    ~CSNServerTcp();
    CSNServerTcp(const CSNServerTcp&) = delete;
    CSNServerTcp& operator=(const CSNServerTcp&) = delete;

    void SetLog(ILog* log) { m_log = log; }
    void SetCheckHandler(FrameHandler h);
    void SetParaHandler(FrameHandler h);
    void SetLogTextHandler(TextHandler h);
    void SetHeartbeatPeriod(std::chrono::milliseconds period) { m_period = period; }

    // Prepares count slots; false below 5. Only while stopped.
    bool CreateThreadPool(int count);
    // 0 listening, -1 otherwise (last error). The address "255.255.255.255"
    // listens on every local address. Port 0 picks a free port (Port()).
    int Start(int port, const CString& bindAddress);
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    int Port() const { return m_listen.GetLocalPort(); }
    CString GetLastError() const;
    // Slots with a connected client.
    int ConnectedClients();

    int SendPck(uint8_t pdu, const void* data, uint32_t length, ClientSlot& slot);

private:
    void ListenLoop();
    void ReceiveLoop(ClientSlot* slot);
    void HeartLoop(ClientSlot* slot);
    void ServerHandlePck(ClientSlot& slot, const uint8_t* bytes, int count);
    void AssignSlot(ClientSlot& slot, std::shared_ptr<CNetSocket> socket, const CString& ip);
    void EndSlot(ClientSlot& slot);
    void Window(int type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void File(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Both(int type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void SetLastError(const CString& text);

    ILog* m_log = nullptr;
    std::mutex m_handlerLock;
    FrameHandler m_check, m_para;
    TextHandler m_fileLog;

    CNetSocket m_listen;
    std::thread m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::chrono::milliseconds m_period{4000};

    std::mutex m_poolLock;   // the pool's assignments
    std::vector<std::unique_ptr<ClientSlot>> m_vThreadPool;

    mutable std::mutex m_errLock;
    CString m_lastError;
};
