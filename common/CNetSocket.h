// A blocking IPv4 TCP socket with the text of its last failure. Each receive
// and each send is one uninterrupted step on the socket; sends and receives
// have separate locks, so a thread blocked in a receive does not hold up a
// heartbeat sent from another thread.
#pragma once

#include "common/platform/CString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Starts the socket library for the program; true when it is usable.
bool NetStartup();

class CNetSocket {
public:
    static constexpr int PACK_MAX = 256;

    CNetSocket() = default;
    ~CNetSocket();
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    // Closes an open socket and opens a new blocking TCP socket.
    bool Create();
    // Connects to a dotted IPv4 address (names are not resolved), creating
    // the socket first when there is none. timeoutMs 0 waits as long as the
    // system does.
    bool Connect(const char* address, int port, uint32_t timeoutMs = 0);
    // Binds the open socket; on failure "Bind Socket Fail, ErrCode=%d".
    bool Bind(const char* address, int port);
    // For the end points that accept their peer: listen on the bound socket
    // and hand an accepted connection to another holder (which is closed first).
    bool Listen(int backlog = 5);
    bool Accept(CNetSocket& peer);
    // As Accept, with the peer's dotted IPv4 address.
    bool Accept(CNetSocket& peer, CString& peerAddress);
    // Bounds a blocking receive (0: no bound); a receive that times out gives
    // -1 like any other socket error.
    bool SetRecvTimeout(uint32_t ms);

    // 1 one byte in; 0 peer closed; -1 error (reason in the last error).
    int ReceiveByte(unsigned char* buffer);
    // One frame of 4 header bytes (the fourth is the data length), the data
    // and one check byte into a buffer of PACK_MAX bytes: the byte count, 0
    // when the peer closed, -1 on error or a frame larger than the buffer.
    int ReceivePack(unsigned char* buffer);
    // One receive of at most count bytes: the number received, 0 when the
    // peer closed, -1 on error (reason in the last error).
    int Receive(void* buffer, int count);
    // All bytes: the length; 0 for a length of 0 or less; -1 on error.
    int Send(const void* data, int length);

    // Shuts the connection down (waking a blocked receive), then closes the
    // socket; the holder is without socket afterwards.
    void Close();
    bool IsOpen() const { return m_sock.load() != -1; }
    int GetSocket() const { return m_sock.load(); }
    // Local port of the socket (after Bind with port 0, for instance); -1 without.
    int GetLocalPort() const;
    CString GetLastErrorText() const;

    void SetError(const CString& text);

private:
    // Reads until count bytes are in; the number read, 0 closed, -1 error.
    int RecvSome(unsigned char* buffer, int count);

    std::atomic<int> m_sock{-1};
    std::recursive_mutex m_sendLock;
    std::recursive_mutex m_recvLock;
    mutable std::mutex m_errLock;
    CString m_lastError;
};
