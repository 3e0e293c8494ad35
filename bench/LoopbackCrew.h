// n loopback pairs whose ends each keep a thread for as long as the crew
// lives, as a site's job worker and its programmer do. Run hands every
// host end one job at a time from the calling thread and then waits for
// each end's answer in turn (Workers), as the panels start their sites'
// jobs and take their answers: the reference wakes and waits as often, and
// on threads of the same lifetime, as the work it is set against, so the
// scheduler's share is alike on both sides. A side returns false when its
// connection failed; the crew's connections are shut down when it goes.
#pragma once

#include "LoopbackPairs.h"
#include "Workers.h"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

class LoopbackCrew {
public:
    using Side = std::function<bool(size_t pair, int fd)>;

    LoopbackCrew(int n, Side host, Side programmer) : m_pairs(n), m_host(std::move(host))
    {
        for (size_t i = 0; i < size_t(n); ++i)
            m_programmers.emplace_back([this, i, programmer] {
                while (programmer(i, m_pairs.programmers[i])) {
                }
            });
        m_hosts.emplace(size_t(n));
    }
    ~LoopbackCrew()
    {
        m_hosts.reset();
        for (int fd : m_pairs.hosts) shutdown(fd, SHUT_RDWR);
        for (int fd : m_pairs.programmers) shutdown(fd, SHUT_RDWR);
        for (auto& t : m_programmers) t.join();
    }
    LoopbackCrew(const LoopbackCrew&) = delete;
    LoopbackCrew& operator=(const LoopbackCrew&) = delete;

    // Seconds of `jobs` jobs in a row, each on every pair at once; negative
    // when a side failed.
    double Run(size_t jobs)
    {
        bool ok = true;
        const Workers::Call job = [this](size_t i) { return m_host(i, m_pairs.hosts[i]); };
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t k = 0; k < jobs && ok; ++k) ok = m_hosts->RunEach(job);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return ok ? seconds : -1;
    }

private:
    LoopbackPairs m_pairs;
    Side m_host;
    std::vector<std::thread> m_programmers;
    std::optional<Workers> m_hosts;
};

} // namespace bench
