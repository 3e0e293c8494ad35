/*
 * Plays the program's peer on two loopback listeners, one for checksummed binary frames and one
 * for zero-terminated task texts. Start opens both sockets and then runs a thread for each, which
 * takes one connection at a time, reads a single message, records it, notifies m_cv and replies as
 * scripted. Scripts and records share m_lock, so a test can change, read or await them while the
 * threads run. SendRaw and OpenSilent work the other way round and connect to the program's port
 * without using this state.
 */
#include "AutoAppStub.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace autoapp {

namespace {

// Returns the listening socket, or -1 with the reason in error if that is given. bound receives
// the actual port, which matters when port is 0 and the system chooses.
int Listen(int port, int* bound, std::string* error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        // The message is built before close, which could change errno.
        if (error) *error = "autoapp: cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *bound = ntohs(sa.sin_port);
    return fd;
}

void SetTimeout(int fd, int ms)
{
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. It limits
    // each single recv, not a whole exchange, and 0 would mean no limit.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Accepts until the listener is shut down; false then.
int AcceptOne(int listenFd, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd p{listenFd, POLLIN, 0};
        // The 100 ms limit brings the loop back to test stop regularly; no connection is needed to
        // end it.
        if (::poll(&p, 1, 100) != 1) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
    }
    return -1;
}

bool RecvExact(int fd, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        // Zero means the peer closed, a negative value an error or the time-out; either way the
        // message is incomplete.
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

void SendAll(int fd, const Bytes& b)
{
    size_t sent = 0;
    while (sent < b.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        ssize_t r = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += size_t(r);
    }
}

// Waits until the peer closes (or the timeout passes).
void Drain(int fd)
{
    uint8_t b[256];
    while (::recv(fd, b, sizeof b, 0) > 0) {
    }
}

} // namespace

Bytes MakeFrame(uint8_t command, const Bytes& data)
{
    Bytes f;
    f.reserve(data.size() + 5);
    f.push_back('S');
    f.push_back('A');
    f.push_back(command);
    // The length field is one byte, so data may hold at most 255 bytes.
    f.push_back(uint8_t(data.size()));
    for (uint8_t b : data) f.push_back(b);
    // The sum covers everything before it, modulo 256: command E6 with data 01 0F gives
    // 53+41+E6+02+01+0F = 18C hex, so the last byte is 8C.
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(uint8_t(sum));
    return f;
}

bool AutoAppStub::Start(int appPort, int taskPort, std::string* error)
{
    Stop();
    // Stop has just set the flag; unless it is cleared before the threads start, both loops would
    // end at once.
    m_stop = false;
    m_appFd = Listen(appPort, &m_appPort, error);
    if (m_appFd < 0) return false;
    m_taskFd = Listen(taskPort, &m_taskPort, error);
    if (m_taskFd < 0) {
        ::close(m_appFd);
        m_appFd = -1;
        return false;
    }
    m_appThread = std::thread([this] { AppLoop(); });
    m_taskThread = std::thread([this] { TaskLoop(); });
    return true;
}

void AutoAppStub::Stop()
{
    // The flag comes before the joins, and the sockets close after them because the threads still
    // poll them. A connection being served is finished first, so Stop can take as long as its
    // time-outs.
    m_stop = true;
    if (m_appThread.joinable()) m_appThread.join();
    if (m_taskThread.joinable()) m_taskThread.join();
    if (m_appFd >= 0) ::close(m_appFd);
    if (m_taskFd >= 0) ::close(m_taskFd);
    m_appFd = m_taskFd = -1;
}

void AutoAppStub::ScriptAcks(const std::vector<Ack>& acks)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Replaces acks not used yet; it does not append to them.
    m_script.assign(acks.begin(), acks.end());
}

void AutoAppStub::SetDefaultAck(const Ack& ack)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_default = ack;
}

void AutoAppStub::SetTaskReply(int byte)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_taskReply = byte;
}

Ack AutoAppStub::NextAck()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_script.empty()) return m_default;
    Ack a = m_script.front();
    m_script.pop_front();
    return a;
}

std::vector<Frame> AutoAppStub::Frames() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_frames;
}

std::vector<Frame> AutoAppStub::Frames(uint8_t command) const
{
    std::vector<Frame> out;
    std::lock_guard<std::mutex> l(m_lock);
    for (const Frame& f : m_frames)
        if (f.command == command) out.push_back(f);
    return out;
}

std::vector<std::string> AutoAppStub::Tasks() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_tasks;
}

bool AutoAppStub::WaitFrames(uint8_t command, size_t n, int ms) const
{
    std::unique_lock<std::mutex> l(m_lock);
    // The predicate counts all frames since the last Clear, so frames that arrived before the call
    // count as well. On time-out its final value is returned.
    return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
        size_t c = 0;
        for (const Frame& f : m_frames)
            if (f.command == command) ++c;
        return c >= n;
    });
}

bool AutoAppStub::WaitAnyFrames(size_t n, int ms) const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_frames.size() >= n; });
}

bool AutoAppStub::WaitTasks(size_t n, int ms) const
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_tasks.size() >= n; });
}

void AutoAppStub::Clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_frames.clear();
    m_tasks.clear();
    m_script.clear();
    m_default = Ack{};
    m_taskReply = '0';
}

void AutoAppStub::AppLoop()
{
    for (;;) {
        int fd = AcceptOne(m_appFd, m_stop);
        if (fd < 0) return;
        Serve(fd);
        ::close(fd);
    }
}

void AutoAppStub::Serve(int fd)
{
    SetTimeout(fd, 5000);
    Frame f;
    uint8_t head[4];
    if (!RecvExact(fd, head, 4)) return;
    f.raw.assign(head, head + 4);
    // The data plus the sum byte: a length of 2 reads 3 more bytes, a length of 0 still reads 1.
    Bytes rest(size_t(head[3]) + 1);
    if (!RecvExact(fd, rest.data(), rest.size())) return;
    f.raw.insert(f.raw.end(), rest.begin(), rest.end());
    f.command = head[2];
    f.data.assign(rest.begin(), rest.end() - 1);
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < f.raw.size(); ++i) sum += f.raw[i];
    // A frame with a wrong mark or sum is still recorded and answered; only sumOk tells.
    f.sumOk = head[0] == 'S' && head[1] == 'A' && uint8_t(sum) == f.raw.back();
    f.at = std::chrono::steady_clock::now();
    // The ack is taken before the frame becomes visible, so a test that waits for the frame and
    // then changes the script does not alter this reply. NextAck locks m_lock itself, so it must
    // be called without the lock held.
    const Ack ack = NextAck();
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_frames.push_back(f);
    }
    // Waiters wake before the reply goes out, so WaitFrames can return while the program still
    // awaits its answer.
    m_cv.notify_all();
    switch (ack.kind) {
    case Ack::Code: SendAll(fd, MakeFrame(f.command, {ack.code})); break;
    case Ack::TwoBytes: SendAll(fd, MakeFrame(f.command, {ack.code, ack.code})); break;
    case Ack::BadFrame: {
        Bytes bad = MakeFrame(f.command, {ack.code});
        // One off in the sum only; the rest of the frame stays well formed.
        bad.back() = uint8_t(bad.back() + 1);
        SendAll(fd, bad);
        break;
    }
    // Keeps the connection open without a reply until the program closes it or sends nothing for 5
    // seconds, whereas CloseOnly lets AppLoop close it at once.
    case Ack::Silence: Drain(fd); break;
    case Ack::CloseOnly: break;
    }
}

void AutoAppStub::TaskLoop()
{
    for (;;) {
        int fd = AcceptOne(m_taskFd, m_stop);
        if (fd < 0) return;
        ServeTask(fd);
        ::close(fd);
    }
}

void AutoAppStub::ServeTask(int fd)
{
    SetTimeout(fd, 5000);
    std::string text;
    uint8_t c;
    bool complete = false;
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == 0) {
            complete = true;
            break;
        }
        text.push_back(char(c));
    }
    int reply;
    {
        std::lock_guard<std::mutex> l(m_lock);
        // A text cut off before its zero byte is neither recorded nor answered; a lone zero byte
        // counts as an empty text.
        if (complete) m_tasks.push_back(text);
        reply = m_taskReply;
    }
    m_cv.notify_all();
    if (complete && reply >= 0) SendAll(fd, Bytes{uint8_t(reply)});
}

namespace {

int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Sends the bytes as given, so malformed frames can be tried too. Reading ends when the peer
// closes or one recv waits longer than waitMs; an empty result can also mean that no connection
// was made.
Bytes AutoAppStub::SendRaw(const Bytes& bytes, int programPort, int waitMs)
{
    Bytes answer;
    const int fd = ConnectLoopback(programPort);
    if (fd < 0) return answer;
    SetTimeout(fd, waitMs);
    SendAll(fd, bytes);
    uint8_t b[512];
    ssize_t n;
    while ((n = ::recv(fd, b, sizeof b, 0)) > 0) answer.insert(answer.end(), b, b + n);
    ::close(fd);
    return answer;
}

// The caller owns the returned descriptor and must close it.
int AutoAppStub::OpenSilent(int programPort) { return ConnectLoopback(programPort); }

} // namespace autoapp
