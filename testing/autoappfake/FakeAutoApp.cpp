/*
 * Two threads each serve one loopback listener, one connection at a time: accept, read, answer,
 * record, close. The records are shared with the test's thread under m_mx, while the scripted
 * answers and the running flag are atomics that may change mid-run. Start opens the sockets before
 * the threads exist, and Stop joins the threads before closing them. The static functions use no
 * object state.
 */
#include "FakeAutoApp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace autoappfake {

namespace {
int ListenAny(int* port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so bind picks a free one and getsockname then writes it into a.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

// Waits for a connection while running; -1 when stopped.
int AcceptWhile(int s, const std::atomic<bool>& running)
{
    while (running.load()) {
        pollfd p{s, POLLIN, 0};
        // The 50 ms limit brings the loop back to the running flag; a blocking accept would leave
        // Stop waiting in join.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            // A silent client fails each recv after 2 seconds, so it cannot hold the serving
            // thread for good.
            timeval tv{2, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            return c;
        }
    }
    return -1;
}

// TCP may deliver a frame in pieces, so this loops until n bytes are in; a close, an error or a
// time-out gives false.
bool ReadAll(int fd, uint8_t* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}
} // namespace

FakeAutoApp::~FakeAutoApp() { Stop(); }

// The sum covers all bytes before it, modulo 256: command 1 with data {0} gives 0x53 + 0x41 + 1 +
// 1 + 0 = 0x96. The length takes one byte, so data must not exceed 255 bytes.
std::vector<uint8_t> FakeAutoApp::FrameBytes(uint8_t command, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f{'S', 'A', command, uint8_t(data.size())};
    for (uint8_t b : data) f.push_back(b);
    uint8_t sum = 0;
    for (uint8_t b : f) sum = uint8_t(sum + b);
    f.push_back(sum);
    return f;
}

bool FakeAutoApp::Start()
{
    m_listen = ListenAny(&m_port);
    m_taskListen = ListenAny(&m_taskPort);
    // A listener that did open stays in its member until Stop closes it.
    if (m_listen < 0 || m_taskListen < 0) return false;
    m_running = true;
    m_thread = std::thread([this] { Serve(); });
    m_taskThread = std::thread([this] { ServeTask(); });
    return true;
}

void FakeAutoApp::Stop()
{
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
    if (m_taskThread.joinable()) m_taskThread.join();
    if (m_listen >= 0) ::close(m_listen);
    if (m_taskListen >= 0) ::close(m_taskListen);
    m_listen = m_taskListen = -1;
}

void FakeAutoApp::Serve()
{
    for (;;) {
        const int c = AcceptWhile(m_listen, m_running);
        if (c < 0) return;
        uint8_t head[4];
        std::vector<uint8_t> rest;
        if (ReadAll(c, head, 4)) {
            // The extra byte is the sum, read even when the length is 0 and left out of the
            // recorded data.
            rest.resize(size_t(head[3]) + 1);
            if (ReadAll(c, rest.data(), rest.size())) {
                Frame f;
                f.command = head[2];
                f.data.assign(rest.begin(), rest.end() - 1);
                // The acknowledgement leaves before the frame is recorded, so a client that has it
                // should still use WaitReceived before looking at Received.
                const std::vector<uint8_t> ack = FrameBytes(head[2], {m_ackCode.load()});
                ::send(c, ack.data(), ack.size(), MSG_NOSIGNAL);
                std::lock_guard<std::mutex> l(m_mx);
                m_received.push_back(std::move(f));
                m_cv.notify_all();
            }
        }
        ::close(c);
    }
}

void FakeAutoApp::ServeTask()
{
    for (;;) {
        const int c = AcceptWhile(m_taskListen, m_running);
        if (c < 0) return;
        // The text ends at a zero byte, a close or a time-out; what came until then is answered
        // and recorded.
        std::string text;
        char ch;
        while (::recv(c, &ch, 1, 0) == 1 && ch != 0) text += ch;
        const char answer = m_taskAnswer.load();
        ::send(c, &answer, 1, MSG_NOSIGNAL);
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_tasks.push_back(text);
        }
        ::close(c);
    }
}

std::vector<Frame> FakeAutoApp::Received()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_received;
}

// The count is of all frames since construction, not since the last call.
bool FakeAutoApp::WaitReceived(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mx);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

std::vector<std::string> FakeAutoApp::Tasks()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_tasks;
}

int FakeAutoApp::OpenSilent(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

std::vector<uint8_t> FakeAutoApp::SendRaw(int port, const std::vector<uint8_t>& bytes, int waitMs)
{
    std::vector<uint8_t> out;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return out;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    // 2500 ms becomes 2 s and 500000 us. The limit applies to each recv, and 0 means no limit.
    timeval tv{waitMs / 1000, suseconds_t(waitMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        uint8_t buf[256];
        ssize_t n;
        while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) out.insert(out.end(), buf, buf + n);
    }
    ::close(s);
    return out;
}

} // namespace autoappfake
