#include "CDevNet.h"
#include "SITEINFO.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
} // namespace

CDevNet::~CDevNet()
{
    CloseSocket();
    m_bConnected = 0;
}

void CDevNet::CloseSocket()
{
    int fd = m_sock.exchange(-1);
    if (fd >= 0) {
        // Wakes a receive that another thread may be blocked in.
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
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
    m_sock = fd;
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
    int fd = m_sock.load();
    if (size < 6 || !buffer) {
        PrintLog(2, "NET ParamterError m_sock=0x%X,bytes=%d", unsigned(fd), int(size));
        return 0;
    }
    uint32_t expected = 6, received = 0;
    while (received < expected) {
        ssize_t r;
        do {
            r = fd >= 0 ? recv(fd, buffer + received, expected - received, 0) : -1;
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            PrintLog(2, "NET recvFunc Error Ret=%d", int(r));
            CloseSocket();
            // A link whose socket is gone is not connected any more.
            m_bConnected = 0;
            return 0;
        }
        received += uint32_t(r);
        if (received >= 6) {
            expected = uint32_t(buffer[4] | (buffer[5] << 8));
            if (expected > size) {
                PrintLog(2, "NET GetPack Error Size=%d,but the buffer size Max is=%d", int(expected), int(size));
                return 0;
            }
        }
    }
    *count = received;
    return 1;
}

int CDevNet::RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count)
{
    int fd = m_sock.load();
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

int CDevNet::RawWriteV(const iovec* parts, int count, uint32_t* written)
{
    int fd = m_sock.load();
    iovec v[kMaxPackageParts];
    if (count < 0 || count > kMaxPackageParts) return 0;
    size_t length = 0;
    for (int i = 0; i < count; ++i) {
        v[i] = parts[i];
        length += parts[i].iov_len;
    }
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = size_t(count);
    size_t sent = 0;
    while (sent < length) {
        ssize_t r;
        do {
            r = fd >= 0 ? sendmsg(fd, &m, MSG_NOSIGNAL) : -1;
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            PrintLog(2, "NET sendFunc Error Ret=%d", int(r));
            CloseSocket();
            return 0;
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
    *written = uint32_t(length);
    return 1;
}

int GetLocalHostInfo(uint8_t* record)
{
    std::memset(record, 0, kLocalHostInfoSize);
    char name[129] = {};
    if (gethostname(name, 128) != 0) return 1;
    name[128] = 0;
    size_t len = std::strlen(name);
    if (len < 64) std::memcpy(record, name, len);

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
