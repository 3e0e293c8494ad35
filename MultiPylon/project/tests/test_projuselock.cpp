// The project's use lock: running jobs keep the project they started with,
// a load waits for them, and jobs that start while a load waits come after it.
#include "project/CProjUseLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool Within(const std::atomic<bool>& flag, std::chrono::milliseconds ms)
{
    const auto end = std::chrono::steady_clock::now() + ms;
    while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return flag;
}

TEST(ProjUseLock, ALoadWaitsForTheRunningJobAndTheNextJobForTheLoad)
{
    CProjUseLock use;
    std::atomic<bool> loaded{false}, secondJob{false}, loadDone{false};
    std::shared_lock<CProjUseLock> job(use);
    std::thread loader([&] {
        std::lock_guard<CProjUseLock> l(use);
        loaded = true;
        std::this_thread::sleep_for(50ms);
        loadDone = true;
    });
    EXPECT_FALSE(Within(loaded, 150ms));
    // The job itself may take the project again while the load waits.
    {
        std::shared_lock<CProjUseLock> again(use);
    }
    std::thread next([&] {
        std::shared_lock<CProjUseLock> l(use);
        // A job that starts behind a waiting load sees the loaded project.
        EXPECT_TRUE(loadDone.load());
        secondJob = true;
    });
    EXPECT_FALSE(Within(secondJob, 100ms));
    job.unlock();
    EXPECT_TRUE(Within(loaded, 5000ms));
    EXPECT_TRUE(Within(secondJob, 5000ms));
    loader.join();
    next.join();
    EXPECT_EQ(use.UnsafeLoads(), 0);
}

// A job that loads a project itself cannot wait for its own end: it goes
// through, is counted, and the lock is whole afterwards.
TEST(ProjUseLock, ALoadFromInsideAJobIsCountedNotDeadlocked)
{
    CProjUseLock use;
    {
        std::shared_lock<CProjUseLock> job(use);
        std::lock_guard<CProjUseLock> load(use);
        std::lock_guard<CProjUseLock> nested(use);
    }
    EXPECT_EQ(use.UnsafeLoads(), 1);
    std::atomic<bool> other{false};
    std::thread t([&] {
        std::lock_guard<CProjUseLock> l(use);
        other = true;
    });
    EXPECT_TRUE(Within(other, 5000ms));
    t.join();
}

} // namespace
