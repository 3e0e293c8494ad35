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

    // Runs host(i, fd) and programmer(i, fd) for every pair, each on a
    // thread of its own. The threads exist before the clock starts, as the
    // job workers do; the result is the seconds until the last one ends.
    double RunAll(const std::function<void(size_t, int)>& host, const std::function<void(size_t, int)>& programmer)
    {
        std::mutex lock;
        std::condition_variable cv;
        bool go = false;
        auto start = [&](const std::function<void(size_t, int)>& side, size_t i, int fd) {
            return std::thread([&, i, fd] {
                {
                    std::unique_lock<std::mutex> l(lock);
                    cv.wait(l, [&] { return go; });
                }
                side(i, fd);
            });
        };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < hosts.size(); ++i) {
            threads.push_back(start(host, i, hosts[i]));
            threads.push_back(start(programmer, i, programmers[i]));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t0 = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> l(lock);
            go = true;
        }
        cv.notify_all();
        for (auto& t : threads) t.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// n loopback pairs whose ends each keep a thread for as long as the crew
// lives, as a site's job worker and its programmer do. Run hands every
// host end one job at a time from the calling thread (each end has a
// queue of its own) and then waits for each end's answer in turn, as the
// panels start their sites' jobs and take their answers: the reference
// wakes and waits as often, and on threads of the same lifetime, as the
// work it is set against, so the scheduler's share is alike on both
// sides. A side returns false when its connection failed; the crew's
// connections are shut down when it goes.
class LoopbackCrew {
public:
    using Side = std::function<bool(size_t pair, int fd)>;

    LoopbackCrew(int n, Side host, Side programmer) : m_pairs(n), m_host(std::move(host)), m_slots(size_t(n))
    {
        for (size_t i = 0; i < size_t(n); ++i) {
            m_threads.emplace_back([this, i, programmer] {
                while (programmer(i, m_pairs.programmers[i])) {
                }
            });
            m_threads.emplace_back([this, i] { HostLoop(m_slots[i], i); });
        }
    }
    ~LoopbackCrew()
    {
        for (Slot& s : m_slots) {
            {
                std::lock_guard<std::mutex> l(s.lock);
                s.stop = true;
            }
            s.cv.notify_one();
        }
        for (int fd : m_pairs.hosts) shutdown(fd, SHUT_RDWR);
        for (int fd : m_pairs.programmers) shutdown(fd, SHUT_RDWR);
        for (auto& t : m_threads) t.join();
    }
    LoopbackCrew(const LoopbackCrew&) = delete;
    LoopbackCrew& operator=(const LoopbackCrew&) = delete;

    // Seconds of `jobs` jobs in a row, each on every pair at once; negative
    // when a side failed.
    double Run(size_t jobs)
    {
        bool ok = true;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t k = 0; k < jobs; ++k) {
            for (Slot& s : m_slots) {
                {
                    std::lock_guard<std::mutex> l(s.lock);
                    ++s.posted;
                }
                s.cv.notify_one();
            }
            for (Slot& s : m_slots) {
                std::unique_lock<std::mutex> l(s.lock);
                s.doneCv.wait(l, [&] { return s.done == s.posted; });
                ok = ok && s.ok;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return ok ? seconds : -1;
    }

private:
    struct Slot {
        std::mutex lock;
        std::condition_variable cv, doneCv;
        size_t posted = 0, done = 0;
        bool ok = true, stop = false;
    };

    void HostLoop(Slot& s, size_t i)
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> l(s.lock);
                s.cv.wait(l, [&] { return s.stop || s.posted > s.done; });
                if (s.stop) return;
            }
            const bool ok = s.ok && m_host(i, m_pairs.hosts[i]);
            {
                std::lock_guard<std::mutex> l(s.lock);
                s.ok = ok;
                ++s.done;
            }
            s.doneCv.notify_one();
        }
    }

    LoopbackPairs m_pairs;
    Side m_host;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
};

// n programmer ends listening on loopback, each with a thread that lives
// as long as the peers do and serves one connection after another, as a
// simulated site does; a host end connects anew for every run, as a link
// whose download restarts its site must. answer(pair, fd) serves one
// exchange and returns false when the connection ended.
class LoopbackPeers {
public:
    using Side = std::function<bool(size_t pair, int fd)>;

    LoopbackPeers(int n, Side answer) : m_answer(std::move(answer))
    {
        for (size_t i = 0; i < size_t(n); ++i) {
            const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(lfd, 4);
            socklen_t len = sizeof a;
            getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
            m_listen.push_back(lfd);
            m_addr.push_back(a);
        }
        for (size_t i = 0; i < m_listen.size(); ++i)
            m_threads.emplace_back([this, i] {
                for (;;) {
                    const int fd = accept(m_listen[i], nullptr, nullptr);
                    if (fd < 0) return;
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    while (m_answer(i, fd)) {
                    }
                    close(fd);
                }
            });
    }
    ~LoopbackPeers()
    {
        for (int fd : m_listen) shutdown(fd, SHUT_RDWR);
        for (auto& t : m_threads) t.join();
        for (int fd : m_listen) close(fd);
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
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

private:
    Side m_answer;
    std::vector<int> m_listen;
    std::vector<sockaddr_in> m_addr;
    std::vector<std::thread> m_threads;
};

} // namespace bench
