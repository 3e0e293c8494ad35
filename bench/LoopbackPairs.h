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

// n connected pairs: hosts[i] is the connecting end, programmers[i] the
// accepted one. noDelay switches Nagle off on both ends, as the link does.
struct LoopbackPairs {
    std::vector<int> hosts, programmers;

    explicit LoopbackPairs(int n, bool noDelay = true)
    {
        const int lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(lfd, n);
        socklen_t len = sizeof a;
        getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
        const int one = 1;
        for (int i = 0; i < n; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            const int s = accept(lfd, nullptr, nullptr);
            if (noDelay) {
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
