/*
 * Opens one IPv4 TCP connection and moves byte blocks over it, looping over partial transfers
 * until the count is reached or the link ends or fails. Connect has to succeed first: while
 * m_socket is -1, Read and Write just log and return 0. A failed transfer leaves the socket open;
 * the next Connect or the destructor closes it.
 */
#include "CTcpCtrl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTcpCtrl::~CTcpCtrl() { Close(); }

void CTcpCtrl::Close()
{
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    m_connected = false;
}

bool CTcpCtrl::Connect(const std::string& address, int port)
{
    Close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    // The range test comes before the cast in htons can matter: 65537 would wrap to port 1.
    // inet_pton takes dotted IPv4 only, so a host name fails here.
    const bool addressOk = port > 0 && port <= 0xFFFF && inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
    int fd = addressOk ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    bool ok = false;
    if (fd >= 0) {
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            ok = ::poll(&p, 1, 3000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        // Back to blocking mode, so that Read waits for data and the send time-out set below takes
        // effect.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (!ok) {
            ::close(fd);
            fd = -1;
            m_log.Print(0, "创建Socket失败\r\n");
        }
    }
    if (ok) {
        timeval tv{1, 0};
        const int one = 1, second = 1;
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0)
            ok = setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &second, sizeof second) == 0 &&
                 setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &second, sizeof second) == 0;
        // The member takes over the descriptor only once keep-alive is fully set up.
        if (ok) m_socket = fd;
        else ::close(fd);
    }
    m_connected = ok;
    if (!ok) m_log.Print(2, "连接IP地址:%s:%d失败,请确认物理连接\r\n", address.c_str(), port);
    return ok;
}

int CTcpCtrl::Read(void* buffer, uint32_t count, uint32_t* done)
{
    if (done) *done = 0;
    if (m_socket < 0) {
        m_log.Print(2, "请先打开Socket!\r\n");
        return 0;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(m_socket, p + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_log.Print(2, "读取数据失败，错误码:%d\r\n", errno);
            break;
        }
        // The peer closed the connection: no message, but the caller sees the short count.
        if (n == 0) break;
        got += uint32_t(n);
    }
    if (done) *done = got;
    return got == count ? 1 : 0;
}

int CTcpCtrl::Write(const void* data, uint32_t count, uint32_t* done)
{
    if (done) *done = 0;
    if (m_socket < 0) {
        m_log.Print(2, "请先打开Socket!\r\n");
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sent = 0;
    while (sent < count) {
        // Without MSG_NOSIGNAL, sending on a broken link would raise SIGPIPE and by default end
        // the process.
        const ssize_t n = ::send(m_socket, p + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_log.Print(2, "发送数据失败,错误码:%d", n < 0 ? errno : 0);
            break;
        }
        sent += uint32_t(n);
    }
    if (done) *done = sent;
    return sent == count ? 1 : 0;
}
