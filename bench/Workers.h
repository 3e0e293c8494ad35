// n threads that live as long as the object does, each with a queue of its
// own, as the site workers of the program do. RunEach hands every thread
// one call from the calling thread and then waits for each answer in turn,
// as the panels start their sites' work and take its results: a benchmark
// that runs both its measured work and its reference on Workers wakes and
// waits as often, on threads of the same lifetime, on both sides.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class Workers {
public:
    using Call = std::function<bool(size_t worker)>;

    explicit Workers(size_t n) : m_slots(n)
    {
        for (size_t i = 0; i < n; ++i) m_threads.emplace_back([this, i] { Loop(m_slots[i], i); });
    }
    ~Workers()
    {
        for (Slot& s : m_slots) {
            {
                std::lock_guard<std::mutex> l(s.lock);
                s.stop = true;
            }
            s.cv.notify_one();
        }
        for (auto& t : m_threads) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    size_t Count() const { return m_slots.size(); }

    // call(i) on every worker i at once; true when every call returned true.
    bool RunEach(const Call& call)
    {
        for (Slot& s : m_slots) {
            {
                std::lock_guard<std::mutex> l(s.lock);
                s.call = &call;
                ++s.posted;
            }
            s.cv.notify_one();
        }
        bool ok = true;
        for (Slot& s : m_slots) {
            std::unique_lock<std::mutex> l(s.lock);
            s.doneCv.wait(l, [&] { return s.done == s.posted; });
            ok = ok && s.ok;
        }
        return ok;
    }

private:
    struct Slot {
        std::mutex lock;
        std::condition_variable cv, doneCv;
        const Call* call = nullptr;
        size_t posted = 0, done = 0;
        bool ok = true, stop = false;
    };

    void Loop(Slot& s, size_t i)
    {
        for (;;) {
            const Call* call;
            {
                std::unique_lock<std::mutex> l(s.lock);
                s.cv.wait(l, [&] { return s.stop || s.posted > s.done; });
                if (s.stop) return;
                call = s.call;
            }
            const bool ok = (*call)(i);
            {
                std::lock_guard<std::mutex> l(s.lock);
                s.ok = ok;
                ++s.done;
            }
            s.doneCv.notify_one();
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
};

} // namespace bench
