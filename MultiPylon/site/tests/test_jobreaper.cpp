// The reaper lets a closed panel's objects go only once no worker can still
// be inside them: a worker handed over earlier (a panel closed before on the
// same programmer, a window's initialisation) reaches the later panel
// through the programmer's record, so the later panel's objects outlive
// that worker too.
#include "site/CJobReaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// An end that returns only when the test lets it (a worker still waiting for
// its programmer).
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_open = true;
        m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_cv.wait(l, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
};

bool Eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(JobReaper, WhatIsHandedOverIsLetGoOnlyAfterTheWorkersHandedOverBeforeItHaveStopped)
{
    Gate secondWorker;
    CJobReaper reaper;
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> firstGone = first;
    reaper.Retire(std::move(first), nullptr);
    // A closed window's worker still in a job for its programmer.
    reaper.Retire(std::make_shared<int>(2), [&] { secondWorker.Wait(); });
    // The panel that took its place closes at once.
    auto later = std::make_shared<int>(3);
    std::weak_ptr<int> laterGone = later;
    std::atomic<bool> laterEnded{false};
    reaper.Retire(std::move(later), [&] { laterEnded = true; });

    EXPECT_TRUE(Eventually([&] { return firstGone.expired(); })) << "held back by a worker handed over after it";
    EXPECT_TRUE(Eventually([&] { return laterEnded.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(laterGone.expired()) << "let go while a worker handed over before it may be inside it";
    EXPECT_EQ(reaper.Pending(), 2u);

    secondWorker.Open();
    EXPECT_TRUE(reaper.WaitIdle(10000));
    EXPECT_TRUE(laterGone.expired());
}

// A reaper destroyed while a later entry waits for an earlier one ends both.
TEST(JobReaper, TheReapersEndWaitsForEveryEntry)
{
    Gate worker;
    auto later = std::make_shared<int>(1);
    std::weak_ptr<int> laterGone = later;
    std::thread opener;
    {
        CJobReaper reaper;
        reaper.Retire(std::make_shared<int>(0), [&] { worker.Wait(); });
        reaper.Retire(std::move(later), nullptr);
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            worker.Open();
        });
    }
    opener.join();
    EXPECT_TRUE(laterGone.expired());
}
