// The reaper lets a closed panel's objects go only once no worker can still
// be inside them: a worker handed over earlier (a panel closed before on the
// same programmer, a window's initialisation) reaches the later panel
// through the programmer's record, so the later panel's objects outlive
// that worker too.
#include "site/CJobReaper.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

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

// The thread is asleep: blocked in a wait (a lock, a condition, a join).
bool Asleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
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

// The reaper destroyed while an earlier worker (an operation window's
// initialisation) still waits for its programmer: a later entry (a panel's
// core, which that worker reaches through the programmer's record) is let go
// only after that worker has ended, as while the reaper lives.
TEST(JobReaper, ItsEndKeepsTheOrderUntilTheLastEntryHasGone)
{
    Gate earlierWorker, laterWorker;
    std::atomic<bool> earlierEnded{false}, laterReturned{false}, laterGone{false}, laterGoneFirst{false};
    std::atomic<pid_t> laterThread{0}, destroyer{0};
    auto reaper = std::make_unique<CJobReaper>();
    reaper->Retire(std::make_shared<int>(0), [&] {
        earlierWorker.Wait();
        earlierEnded = true;
    });
    std::shared_ptr<int> core(new int(1), [&](int* p) {
        laterGoneFirst = !earlierEnded.load();
        laterGone = true;
        delete p;
    });
    // As a panel hands its core over: the end holds it too.
    reaper->Retire(core, [&, core] {
        laterThread = pid_t(gettid());
        laterWorker.Wait();
        laterReturned = true;
    });
    core.reset();

    std::thread end([&] {
        destroyer = pid_t(gettid());
        reaper.reset();
    });
    // Nothing else holds the reaper's lock: asleep, the destructor waits for
    // its entries.
    EXPECT_TRUE(Eventually([&] { return destroyer.load() != 0 && Asleep(destroyer); }));
    laterWorker.Open();
    // The later entry's end has returned: it waits for the earlier one
    // (asleep), or it has let its objects go.
    EXPECT_TRUE(Eventually([&] { return laterGone.load() || (laterReturned.load() && Asleep(laterThread)); }));
    EXPECT_FALSE(laterGone.load()) << "let go while the earlier worker may be inside it";

    earlierWorker.Open();
    end.join();
    EXPECT_TRUE(laterGone.load());
    EXPECT_FALSE(laterGoneFirst.load());
}

// Without a thread to be had, end and keep are both done on the caller's
// thread, keep after end: end may still use what keep holds.
TEST(JobReaper, WithoutAThreadKeepIsLetGoAfterEndReturned)
{
    CJobReaper reaper([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::vector<std::string> done;
    std::shared_ptr<int> core(new int(1), [&](int* p) {
        done.push_back("keep let go");
        delete p;
    });
    std::weak_ptr<int> used = core;
    reaper.Retire(std::move(core), [&] { done.push_back(used.expired() ? "end after keep" : "end"); });
    EXPECT_EQ(done, (std::vector<std::string>{"end", "keep let go"}));
    EXPECT_EQ(reaper.Pending(), 0u);
    EXPECT_TRUE(reaper.WaitIdle(0));
}

// Without a thread for a later entry, its keep still waits for the ends
// handed over before it: the earlier worker may be inside what it holds.
// It goes on the thread of that worker once its end has returned. An entry
// that keeps nothing (a release handed over with its end only) ends as well,
// in its turn, and the reaper goes idle and its end returns.
TEST(JobReaper, WithoutAThreadKeepWaitsForTheWorkersHandedOverBefore)
{
    for (const bool keepsNothing : {false, true}) {
        SCOPED_TRACE(keepsNothing ? "the third entry keeps nothing" : "the third entry keeps an object");
        int started = 0;
        auto* reaper = new CJobReaper([&](std::function<void()> run) -> std::thread {
            if (started++ > 0)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(run));
        });
        Gate earlierWorker;
        std::atomic<bool> earlierEnded{false}, laterGoneFirst{false};
        reaper->Retire(std::make_shared<int>(0), [&] {
            earlierWorker.Wait();
            earlierEnded = true;
        });
        std::atomic<bool> laterGone{false};
        bool laterEndRan = false;
        std::shared_ptr<int> core(new int(1), [&](int* p) {
            laterGoneFirst = !earlierEnded.load();
            laterGone = true;
            delete p;
        });
        reaper->Retire(std::move(core), [&] { laterEndRan = true; });
        EXPECT_TRUE(laterEndRan) << "end runs on the caller's thread";
        EXPECT_FALSE(laterGone.load()) << "let go while the earlier worker may be inside it";
        EXPECT_EQ(reaper->Pending(), 2u);

        // More entries without a thread, handed over while the first still
        // runs, wait for it too.
        std::vector<int> order;
        std::mutex orderLock;
        auto noted = [&](int n) {
            return std::shared_ptr<int>(new int(n), [&](int* p) {
                std::lock_guard<std::mutex> l(orderLock);
                order.push_back(*p);
                delete p;
            });
        };
        bool thirdEndRan = false;
        reaper->Retire(keepsNothing ? nullptr : noted(3), [&] { thirdEndRan = true; });
        EXPECT_TRUE(thirdEndRan);
        reaper->Retire(noted(4), nullptr);
        EXPECT_EQ(reaper->Pending(), 4u);

        earlierWorker.Open();
        EXPECT_TRUE(reaper->WaitIdle(support::kEventBoundMs));
        EXPECT_EQ(reaper->Pending(), 0u);
        EXPECT_TRUE(laterGone.load());
        EXPECT_FALSE(laterGoneFirst.load());
        const std::vector<int> before = keepsNothing ? std::vector<int>{4} : std::vector<int>{3, 4};
        {
            std::lock_guard<std::mutex> l(orderLock);
            EXPECT_EQ(order, before);
        }
        // Later entries without a thread are collected like the others,
        // one that keeps nothing too.
        reaper->Retire(keepsNothing ? nullptr : noted(5), nullptr);
        EXPECT_EQ(reaper->Pending(), 0u);

        // The reaper's end returns (on a thread of its own, so that an end
        // that never returns fails the test rather than hanging it).
        std::atomic<bool> destroyed{false};
        std::thread end([&] {
            delete reaper;
            destroyed = true;
        });
        const bool returned = support::WaitUntil([&] { return destroyed.load(); });
        EXPECT_TRUE(returned) << "the reaper's end waits for an entry that has ended";
        if (returned) end.join();
        else end.detach();   // left waiting, with the reaper it ends
        std::lock_guard<std::mutex> l(orderLock);
        EXPECT_EQ(order, keepsNothing ? std::vector<int>{4} : (std::vector<int>{3, 4, 5}));
        if (!returned) return;
    }
}
