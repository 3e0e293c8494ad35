// n programmer ends listening on loopback, each with a thread that lives
// as long as the peers do and serves one connection after another, as a
// simulated site does; a host end connects anew for every run, as a link
// whose download restarts its site must. answer(pair, fd) serves one
// exchange and returns false when the connection ended.
#pragma once

#include "LoopbackPairs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

namespace bench {

class LoopbackPeers {
public:
    using Side = std::function<bool(size_t pair, int fd)>;

    LoopbackPeers(int n, Side answer) : m_answer(std::move(answer))
    {
        for (size_t i = 0; i < size_t(n); ++i) {
            sockaddr_in a{};
            m_listen.push_back(ListenOnLoopback(4, a));
            m_addr.push_back(a);
        }
        for (size_t i = 0; i < m_listen.size(); ++i)
            m_threads.emplace_back([this, i] {
                for (;;) {
                    const int fd = accept(m_listen[i], nullptr, nullptr);
                    if (fd < 0) return;
                    NoDelay(fd);
                    while (m_answer(i, fd)) {
                    }
                    close(fd);
                }
            });
    }
    ~LoopbackPeers()
    {
        for (int fd : m_listen)
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
        for (auto& t : m_threads) t.join();
        for (int fd : m_listen)
            if (fd >= 0) close(fd);
    }
    LoopbackPeers(const LoopbackPeers&) = delete;
    LoopbackPeers& operator=(const LoopbackPeers&) = delete;

    // A new host end connected to pair i (Nagle off, as the link has it),
    // or -1; the caller closes it, which ends the peer's connection.
    int Connect(size_t i) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&m_addr[i]), sizeof m_addr[i]) != 0) {
            close(fd);
            return -1;
        }
        NoDelay(fd);
        return fd;
    }

private:
    Side m_answer;
    std::vector<int> m_listen;
    std::vector<sockaddr_in> m_addr;
    std::vector<std::thread> m_threads;
};

} // namespace bench
