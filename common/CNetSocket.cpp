/*
 * Wraps a blocking IPv4 TCP socket for both client and server use. A client goes through Connect,
 * which makes a socket when there is none; a server calls Create, Bind, Listen and then Accept,
 * which hands the new descriptor to a second object. The descriptor is held atomically, with -1
 * meaning closed. Receives share one lock and sends another, so the two directions can run at the
 * same time, and Close takes both before it frees the descriptor. Bind, the receive methods and
 * Send leave a text for GetLastErrorText when they fail.
 */
#include "CNetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

bool NetStartup()
{
    // Nothing to start on this platform; a send to a closed peer must come
    // back as an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

namespace {
// Takes dotted IPv4 text only; a host name such as "localhost" fails. The structure is filled even
// on failure, so it may be used only after a true result: port 70000 is stored as 4464, but the
// range test then rejects it.
bool MakeAddr(const char* address, int port, sockaddr_in& sa)
{
    sa = sockaddr_in{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    return address && port >= 0 && port <= 0xFFFF && ::inet_pton(AF_INET, address, &sa.sin_addr) == 1;
}
} // namespace

CNetSocket::~CNetSocket()
{
    Close();
}

// The text has its own lock because a receive and a send can fail at the same moment under
// different locks. The later failure replaces the earlier text.
void CNetSocket::SetError(const CString& text)
{
    std::lock_guard<std::mutex> l(m_errLock);
    m_lastError = text;
}

CString CNetSocket::GetLastErrorText() const
{
    std::lock_guard<std::mutex> l(m_errLock);
    return m_lastError;
}

bool CNetSocket::Create()
{
    Close();
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    int fl = ::fcntl(s, F_GETFL);
    if (fl < 0 || ::fcntl(s, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        ::close(s);
        return false;
    }
    m_sock.store(s);
    return true;
}

// A timeout of 0 leaves the wait to the system. Otherwise the socket is non-blocking just for the
// attempt and is then set back, since the receive and send loops count on blocking calls. A failed
// attempt does not close the socket.
bool CNetSocket::Connect(const char* address, int port, uint32_t timeoutMs)
{
    if (m_sock.load() == -1 && !Create()) return false;
    sockaddr_in sa;
    if (!MakeAddr(address, port, sa)) return false;
    int s = m_sock.load();
    if (timeoutMs == 0) {
        int r;
        do r = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        while (r < 0 && errno == EINTR);
        return r == 0;
    }
    int fl = ::fcntl(s, F_GETFL);
    if (fl < 0 || ::fcntl(s, F_SETFL, fl | O_NONBLOCK) < 0) return false;
    bool ok = false;
    int r = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        // errno tells the caller why the connect failed, as with a blocking one.
        int err = ETIMEDOUT;
        if (::poll(&p, 1, int(timeoutMs)) == 1) {
            // A failed connect also ends the poll, so only SO_ERROR tells whether the connection
            // stands.
            socklen_t len = sizeof err;
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            ok = err == 0;
        }
        ::fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
        // Set last, because the fcntl before it may change errno.
        errno = err;
        return ok;
    }
    ::fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
    return ok;
}

bool CNetSocket::Bind(const char* address, int port)
{
    sockaddr_in sa;
    int s = m_sock.load();
    int err = 0;
    if (s == -1) err = EBADF;
    else if (!MakeAddr(address, port, sa)) err = EINVAL;
    else {
        // A listener restarted while its old connections linger in TIME_WAIT
        // must bind again, as it can on the original platform.
        int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
        err = errno;
    }
    CString e;
    e.Format("Bind Socket Fail, ErrCode=%d", err);
    SetError(e);
    return false;
}

bool CNetSocket::Listen(int backlog)
{
    int s = m_sock.load();
    return s != -1 && ::listen(s, backlog) == 0;
}

bool CNetSocket::Accept(CNetSocket& peer)
{
    int s = m_sock.load();
    if (s == -1) return false;
    int c;
    do c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    while (c < 0 && errno == EINTR);
    if (c < 0) return false;
    // The peer gives up its old connection only once a new one has arrived; a failed accept leaves
    // it untouched.
    peer.Close();
    peer.m_sock.store(c);
    return true;
}

bool CNetSocket::Accept(CNetSocket& peer, CString& peerAddress)
{
    int s = m_sock.load();
    if (s == -1) return false;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int c;
    do c = ::accept4(s, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    while (c < 0 && errno == EINTR);
    if (c < 0) return false;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    peerAddress = text;
    peer.Close();
    peer.m_sock.store(c);
    return true;
}

// For example, 2500 ms becomes 2 s and 500000 us. 0 means wait without limit. A receive that runs
// out of time returns -1, not 0.
bool CNetSocket::SetRecvTimeout(uint32_t ms)
{
    int s = m_sock.load();
    if (s == -1) return false;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = suseconds_t(ms % 1000) * 1000;
    return ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// After a bind to port 0 this gives the port the system picked.
int CNetSocket::GetLocalPort() const
{
    int s = m_sock.load();
    if (s == -1) return -1;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
    return ntohs(sa.sin_port);
}

// Callers hold the receive lock and have checked the arguments. 0 means the other side closed the
// connection, -1 an error.
int CNetSocket::RecvSome(unsigned char* buffer, int count)
{
    int s = m_sock.load();
    ssize_t n;
    do n = ::recv(s, buffer, size_t(count), 0);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
        SetError("Receive Fail, Socket Close");
        return 0;
    }
    if (n < 0) {
        CString e;
        e.Format("Receive Fail, ErrCode=%d", errno);
        SetError(e);
        return -1;
    }
    return int(n);
}

// Does one read, so it may return fewer bytes than count.
int CNetSocket::Receive(void* buffer, int count)
{
    std::lock_guard<std::recursive_mutex> l(m_recvLock);
    if (m_sock.load() == -1 || !buffer || count <= 0) {
        CString e;
        e.Format("NET ParamterError m_sock=0x%X,bytes=%d", unsigned(m_sock.load()), count);
        SetError(e);
        return -1;
    }
    return RecvSome(static_cast<unsigned char*>(buffer), count);
}

int CNetSocket::ReceiveByte(unsigned char* buffer)
{
    std::lock_guard<std::recursive_mutex> l(m_recvLock);
    if (m_sock.load() == -1 || !buffer) {
        CString e;
        e.Format("NET ParamterError m_sock=0x%X", unsigned(m_sock.load()));
        SetError(e);
        return -1;
    }
    int n = RecvSome(buffer, 1);
    return n <= 0 ? n : 1;
}

// Reads one whole packet, however TCP splits it. The buffer must have room for PACK_MAX bytes.
int CNetSocket::ReceivePack(unsigned char* buffer)
{
    std::lock_guard<std::recursive_mutex> l(m_recvLock);
    if (m_sock.load() == -1 || !buffer) {
        CString e;
        e.Format("NET ParamterError m_sock=0x%X,bytes=%d", unsigned(m_sock.load()), PACK_MAX);
        SetError(e);
        return -1;
    }
    int expected = 5;
    int got = 0;
    while (got < expected) {
        int n = RecvSome(buffer + got, expected - got);
        if (n <= 0) return n;
        got += n;
        if (got >= 4) {
            // The fourth byte gives the packet's length beyond the 5 fixed bytes: a value of 10
            // makes 15 in all, 0 ends after the first 5. The size is checked before more is read,
            // so the buffer cannot overrun.
            expected = int(buffer[3]) + 5;
            if (expected > PACK_MAX) {
                CString e;
                e.Format("NET GetPack Error Size=%d,but the buffer size Max is=%d", expected, PACK_MAX);
                SetError(e);
                return -1;
            }
        }
    }
    return got;
}

// Returns length once everything is handed to the system, looping over partial sends. After -1
// part of the data may already have gone out.
int CNetSocket::Send(const void* data, int length)
{
    std::lock_guard<std::recursive_mutex> l(m_sendLock);
    int s = m_sock.load();
    if (s == -1) {
        CString e;
        e.Format("NET ParamterError m_sock=0x%X", unsigned(s));
        SetError(e);
        return -1;
    }
    if (length <= 0) return 0;
    if (!data) {
        SetError("NET ParamterError data=NULL");
        return -1;
    }
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        ssize_t n = ::send(s, p + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            CString e;
            e.Format("Send Data Fail, ErrCode=%d", errno);
            SetError(e);
            return -1;
        }
        sent += int(n);
    }
    return sent;
}

void CNetSocket::Close()
{
    int s = m_sock.load();
    if (s == -1) return;
    // Wake a receive blocked on the socket before the descriptor goes away,
    // then wait until no send or receive still uses it.
    ::shutdown(s, SHUT_RDWR);
    std::scoped_lock l(m_recvLock, m_sendLock);
    // Of two threads closing at once, only one gets the descriptor here, so it is not closed
    // twice.
    s = m_sock.exchange(-1);
    if (s != -1) ::close(s);
}
