// The programmer link over Ethernet: one TCP connection to the programmer's
// port. A raw read returns exactly one ZT package, found by the package
// length in the package's first six bytes.
#pragma once

#include "CPylonDev.h"

#include <atomic>
#include <cstdint>

// Time-outs of the programmer's TCP link, in milliseconds.
constexpr uint32_t kNetConnectTimeoutMs = 3000;
constexpr uint32_t kNetSendTimeoutMs = 1000;
constexpr uint32_t kNetRecvTimeoutMs = 10000;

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
    // One package from its runs, by sendmsg: the payload goes from where it
    // lies straight into the socket.
    int RawWriteV(const iovec* parts, int count, uint32_t* written) override;

    int GetSocket() const { return m_sock.load(); }

private:
    void CloseSocket();

    std::atomic<int> m_sock{-1};
};

// The 96-byte record the host sends a newly connected programmer: the
// computer name (64 bytes) and its IPv4 address as dotted text (32 bytes),
// each zero-terminated, zero-filled. Always 1.
constexpr uint32_t kLocalHostInfoSize = 96;
int GetLocalHostInfo(uint8_t* record);
