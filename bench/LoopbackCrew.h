// n loopback pairs whose ends each keep a thread for as long as the crew
// lives, as a site's job worker and its programmer do. Run hands every
// host end one job at a time from the calling thread (each end has a
// queue of its own) and then waits for each end's answer in turn, as the
// panels start their sites' jobs and take their answers: the reference
// wakes and waits as often, and on threads of the same lifetime, as the
// work it is set against, so the scheduler's share is alike on both
// sides. A side returns false when its connection failed; the crew's
// connections are shut down when it goes.
#pragma once

#include "LoopbackPairs.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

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

} // namespace bench
