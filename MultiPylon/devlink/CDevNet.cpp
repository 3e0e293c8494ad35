#include "CDevNet.h"
#include "SITEINFO.h"
#include "common/platform/TimeUtil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void SetBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return;
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void SetTimeout(int fd, int option, uint32_t ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// What has come, up to want bytes, waiting for it until the deadline (on
// the link's clock) at the latest: the byte count, 0 when the peer closed,
// or -1 with *err set (ETIMEDOUT once the deadline has passed).
ssize_t ReceiveBy(const CPylonDev& link, int fd, uint8_t* into, size_t want, uint64_t deadline, int* err)
{
    for (;;) {
        const uint64_t now = link.Now();
        // A receive that the socket's own time-out ends by the deadline
        // simply blocks: with the usual exchange time-out the first of a
        // message does, and waiting for an answer costs one call as it
        // always did. Any other takes what is there and waits for more no
        // longer than the deadline allows.
        const bool blocking = deadline >= now + kNetRecvTimeoutMs;
        const ssize_t r = recv(fd, into, want, blocking ? 0 : MSG_DONTWAIT);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *err = errno;
            return -1;
        }
        if (link.Now() >= deadline) {
            *err = ETIMEDOUT;
            return -1;
        }
        if (blocking) continue;
        pollfd p{fd, POLLIN, 0};
        const int w = poll(&p, 1, int(std::min<uint64_t>(deadline - now, 60000)));
        if (w < 0 && errno != EINTR) {
            *err = errno;
            return -1;
        }
        // Data, the peer's end or the time: the next receive tells which.
    }
}
} // namespace

// Bytes a receive takes beyond the package it reads: a short package comes
// whole in the receive that reads its header, and often the next package's
// start with it, so a reply costs one receive, not one for its header and
// one for the rest.
constexpr uint32_t kReadAhead = 4096;

struct CDevNet::Socket {
    explicit Socket(int f) : fd(f) {}
    ~Socket() { close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    uint32_t Buffered() const { return aheadEnd - aheadPos; }
    const int fd;
    // Received and not read yet; only the thread that holds the exchange
    // reads them. They go with the connection.
    uint8_t ahead[kReadAhead];
    uint32_t aheadPos = 0, aheadEnd = 0;
};

CDevNet::~CDevNet()
{
    CloseSocket();
    m_bConnected = 0;
}

CDevNet::SocketRef CDevNet::HoldSocket() const
{
    std::lock_guard<std::mutex> l(m_sockLock);
    return m_sock;
}

int CDevNet::GetSocket() const
{
    SocketRef s = HoldSocket();
    return s ? s->fd : -1;
}

void CDevNet::CloseSocket()
{
    SocketRef s;
    {
        std::lock_guard<std::mutex> l(m_sockLock);
        s.swap(m_sock);
    }
    // Wakes a receive that another thread may be blocked in; the descriptor
    // goes with its last holder.
    if (s) shutdown(s->fd, SHUT_RDWR);
}

void CDevNet::CloseLink()
{
    CloseSocket();
    m_bConnected = 0;
}

CString CDevNet::LocalAddress()
{
    SocketRef s = HoldSocket();
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (!s || getsockname(s->fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return CString();
    return CString(text);
}

uint32_t CDevNet::DrainInput()
{
    SocketRef s = HoldSocket();
    if (!s) return 0;
    // Only what has arrived by now: a peer that keeps sending cannot hold
    // the command back.
    uint32_t dropped = s->Buffered();
    s->aheadPos = s->aheadEnd = 0;
    int pending = 0;
    if (ioctl(s->fd, FIONREAD, &pending) != 0 || pending <= 0) return dropped;
    pending += int(dropped);
    uint8_t scrap[4096];
    while (dropped < uint32_t(pending)) {
        const size_t want = std::min<size_t>(sizeof scrap, uint32_t(pending) - dropped);
        ssize_t r = recv(s->fd, scrap, want, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        dropped += uint32_t(r);
    }
    return dropped;
}

int CDevNet::ConnectSocket(SITEINFO* site)
{
    if (!site) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetBlocking(fd, false);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(site->wNetPort);
    bool connected = false;
    if (inet_pton(AF_INET, site->strIP.GetString(), &addr.sin_addr) == 1) {
        int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (r == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int w;
            do {
                w = poll(&p, 1, int(kNetConnectTimeoutMs));
            } while (w < 0 && errno == EINTR);
            if (w == 1 && (p.revents & POLLOUT)) {
                int err = 0;
                socklen_t len = sizeof err;
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
    }
    SetBlocking(fd, true);
    if (!connected) {
        close(fd);
        PrintLog(2, "Cannot connect to Programmer %s via Net!", site->strSN.GetString());
        return -1;
    }
    return fd;
}

int CDevNet::Connect(SITEINFO* site)
{
    CloseSocket();
    int fd = ConnectSocket(site);
    bool ok = fd >= 0;
    if (ok) {
        SetTimeout(fd, SO_SNDTIMEO, kNetSendTimeoutMs);
        SetTimeout(fd, SO_RCVTIMEO, kNetRecvTimeoutMs);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int nodelay = 1;
        // Requests and replies are small and strictly alternating.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
        if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0) {
            // First probe after 1 s of silence, then one a second.
            int idle = 1, interval = 1, probes = 10;
            if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
                setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
                setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) {
                close(fd);
                ok = false;
            }
        }
    }
    if (!ok) {
        m_bConnected = 0;
        m_pSite = nullptr;
        PrintLog(0, "Connect Net:%s Failed", site ? site->strIP.GetString() : "");
        return 0;
    }
    {
        std::lock_guard<std::mutex> l(m_sockLock);
        m_sock = std::make_shared<Socket>(fd);
    }
    ResetReceiveState();
    m_bConnected = 1;
    m_pSite = site;
    return 1;
}

int CDevNet::Disconnect()
{
    CloseSocket();
    m_bConnected = 0;
    return 1;
}

int CDevNet::RawRead(uint8_t* buffer, uint32_t size, uint32_t* count)
{
    const SocketRef sock = HoldSocket();
    const int fd = sock ? sock->fd : -1;
    if (size < 6 || !buffer) {
        PrintLog(2, "NET ParamterError m_sock=0x%X,bytes=%d", unsigned(fd), int(size));
        return 0;
    }
    // The package must be whole by the deadline of the message it belongs
    // to, however many receives its bytes take.
    const uint64_t deadline = ReadDeadline();
    uint32_t expected = 6, received = 0;
    bool sized = false;
    while (received < expected) {
        ssize_t r;
        if (sock && sock->Buffered() > 0) {
            r = std::min(sock->Buffered(), expected - received);
            std::memcpy(buffer + received, sock->ahead + sock->aheadPos, size_t(r));
            sock->aheadPos += uint32_t(r);
        } else {
            // What is missing of a long package goes straight where it
            // belongs; a header or a short rest comes with what follows it.
            const bool ahead = sock && expected - received < kReadAhead;
            int err = EBADF;
            r = fd >= 0 ? (ahead ? ReceiveBy(*this, fd, sock->ahead, kReadAhead, deadline, &err)
                                 : ReceiveBy(*this, fd, buffer + received, expected - received, deadline, &err))
                        : -1;
            if (r <= 0) {
                PrintLog(2, "NET recvFunc Error Ret=%d", int(r));
                if (r < 0 && err == ETIMEDOUT) LogReadTimeout("NET recvFunc", deadline, received > 0);
                // A link whose socket is gone is not connected any more.
                CloseLink();
                return 0;
            }
            if (ahead) {
                sock->aheadPos = 0;
                sock->aheadEnd = uint32_t(r);
                continue;
            }
        }
        received += uint32_t(r);
        if (!sized && received >= 6) {
            sized = true;
            expected = uint32_t(buffer[4] | (buffer[5] << 8));
            if (expected > size) {
                PrintLog(2, "NET GetPack Error Size=%d,but the buffer size Max is=%d", int(expected), int(size));
                // The rest of the package is still on its way: nothing read
                // after it would start where a package starts.
                CloseLink();
                return 0;
            }
        }
    }
    *count = received;
    return 1;
}

int CDevNet::RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count)
{
    const SocketRef sock = HoldSocket();
    const int fd = sock ? sock->fd : -1;
    uint32_t sent = 0;
    while (sent < length) {
        ssize_t r;
        do {
            r = fd >= 0 ? send(fd, bytes + sent, length - sent, MSG_NOSIGNAL) : -1;
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            PrintLog(2, "NET sendFunc Error Ret=%d", int(r));
            CloseSocket();
            return 0;
        }
        sent += uint32_t(r);
    }
    *count = length;
    return 1;
}

int CDevNet::RawWritePackages(const PackageRuns* packages, int count, int* result, uint32_t* written)
{
    const SocketRef sock = HoldSocket();
    const int fd = sock ? sock->fd : -1;
    iovec v[kPackagesPerWrite * kMaxPackageParts];
    int runs = 0;
    size_t length = 0;
    for (int k = 0; k < count; ++k) {
        // More than one write would take: one package at a time.
        if (k == kPackagesPerWrite || packages[k].count > kMaxPackageParts)
            return CPylonDev::RawWritePackages(packages, count, result, written);
        for (int i = 0; i < packages[k].count; ++i) v[runs++] = packages[k].parts[i];
        length += packages[k].length;
    }
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = size_t(runs);
    size_t sent = 0;
    while (sent < length) {
        ssize_t r;
        do {
            r = fd >= 0 ? sendmsg(fd, &m, MSG_NOSIGNAL) : -1;
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            PrintLog(2, "NET sendFunc Error Ret=%d", int(r));
            CloseSocket();
            // The package the first unsent byte belongs to failed.
            int k = 0;
            size_t start = 0;
            while (k < count && start + packages[k].length <= sent) start += packages[k++].length;
            *result = 0;
            *written = uint32_t(sent - start);
            return k;
        }
        sent += size_t(r);
        // Past the runs that went out whole, into the one cut short.
        size_t k = size_t(r);
        while (m.msg_iovlen && k >= m.msg_iov->iov_len) {
            k -= m.msg_iov->iov_len;
            ++m.msg_iov;
            --m.msg_iovlen;
        }
        if (m.msg_iovlen) {
            m.msg_iov->iov_base = static_cast<uint8_t*>(m.msg_iov->iov_base) + k;
            m.msg_iov->iov_len -= k;
        }
    }
    *result = 1;
    *written = count ? packages[count - 1].length : 0;
    return count;
}

int GetLocalHostInfo(uint8_t* record, const CString& localAddress)
{
    std::memset(record, 0, kLocalHostInfoSize);
    char name[129] = {};
    if (gethostname(name, 128) != 0) return 1;
    name[128] = 0;
    size_t len = std::strlen(name);
    if (len < 64) std::memcpy(record, name, len);
    if (!localAddress.IsEmpty()) {
        const size_t n = size_t(localAddress.GetLength());
        if (n < 32) std::memcpy(record + 64, localAddress.GetString(), n);
        return 1;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return 1;
    // Prefer an address other peers can reach over the loopback one.
    const sockaddr_in* chosen = nullptr;
    for (addrinfo* a = list; a; a = a->ai_next) {
        auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (!chosen) chosen = in;
        if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) {
            chosen = in;
            break;
        }
    }
    char text[INET_ADDRSTRLEN] = {};
    if (chosen && inet_ntop(AF_INET, &chosen->sin_addr, text, sizeof text)) {
        size_t n = std::strlen(text);
        if (n < 32) std::memcpy(record + 64, text, n);
    }
    freeaddrinfo(list);
    return 1;
}
