// The programmer link over Ethernet: one TCP connection to the programmer's
// port. A raw read returns exactly one ZT package, found by the package
// length in the package's first six bytes.
#pragma once

#include "CPylonDev.h"

#include <cstdint>
#include <memory>
#include <mutex>

// Time-outs of the programmer's TCP link, in milliseconds. The receive
// time-out is the socket's own; a read waits by the deadline of the message
// it belongs to (kExchangeTimeoutMs, the link's exchange time-out).
constexpr uint32_t kNetConnectTimeoutMs = 3000;
constexpr uint32_t kNetSendTimeoutMs = 1000;
constexpr uint32_t kNetRecvTimeoutMs = kExchangeTimeoutMs;

class CDevNet : public CPylonDev {
public:
    CDevNet() = default;
    ~CDevNet() override;

    // A connected socket, or -1.
    int ConnectSocket(SITEINFO* site);
    int Connect(SITEINFO* site) override;
    int Disconnect() override;
    int IsNetLink() override { return 1; }
    int RawRead(uint8_t* buffer, uint32_t size, uint32_t* count) override;
    int RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count) override;
    uint32_t DrainInput() override;
    void CloseLink() override;
    CString LocalAddress() override;
    // The packages' runs by one sendmsg: the payloads go from where they lie
    // straight into the socket.
    int RawWritePackages(const PackageRuns* packages, int count, int* result, uint32_t* written) override;

    // The connection's descriptor, -1 without one.
    int GetSocket() const;

private:
    // The descriptor of one connection. Every read and write holds it for
    // as long as it runs: a close from another thread shuts the connection
    // down at once, which wakes a blocked receive, but the descriptor is
    // closed only when its last holder lets go, so its number can never be
    // handed to another file under a running receive.
    struct Socket;
    using SocketRef = std::shared_ptr<Socket>;
    SocketRef HoldSocket() const;
    void CloseSocket();

    mutable std::mutex m_sockLock;
    SocketRef m_sock;
};

// The 96-byte record the host sends a newly connected programmer: the
// computer name (64 bytes) and its IPv4 address as dotted text (32 bytes),
// each zero-terminated, zero-filled. The address is localAddress when given
// (the host's end of the programmer's connection, the address the
// programmer reaches it at), else the first address the computer's name
// resolves to. Always 1.
constexpr uint32_t kLocalHostInfoSize = 96;
int GetLocalHostInfo(uint8_t* record, const CString& localAddress = CString());
