// The plain reference of the link benchmarks: TCP connections over loopback
// and whole-buffer send and receive on them, with nothing of the link's
// protocol in between.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

inline bool SendAll(int fd, const void* data, size_t n)
{
    auto* p = static_cast<const uint8_t*>(data);
    while (n) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

inline bool RecvAll(int fd, void* data, size_t n)
{
    auto* p = static_cast<uint8_t*>(data);
    while (n) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// A socket listening on 127.0.0.1 at a port of the system's choice, which
// `bound` then holds; -1 when there is none.
inline int ListenOnLoopback(int backlog, sockaddr_in& bound)
{
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) return -1;
    bound = sockaddr_in{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof bound;
    if (bind(lfd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || listen(lfd, backlog) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        close(lfd);
        return -1;
    }
    return lfd;
}

// Nagle off, as the programmer link has it.
inline void NoDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// n connected pairs: hosts[i] is the connecting end, programmers[i] the
// accepted one. noDelay switches Nagle off on both ends, as the link does.
struct LoopbackPairs {
    std::vector<int> hosts, programmers;

    explicit LoopbackPairs(int n, bool noDelay = true)
    {
        sockaddr_in a{};
        const int lfd = ListenOnLoopback(n, a);
        for (int i = 0; i < n; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            const int s = accept(lfd, nullptr, nullptr);
            if (noDelay) {
                NoDelay(c);
                NoDelay(s);
            }
            hosts.push_back(c);
            programmers.push_back(s);
        }
        close(lfd);
    }
    ~LoopbackPairs()
    {
        for (int fd : hosts) close(fd);
        for (int fd : programmers) close(fd);
    }
    LoopbackPairs(const LoopbackPairs&) = delete;
    LoopbackPairs& operator=(const LoopbackPairs&) = delete;
};

} // namespace bench
