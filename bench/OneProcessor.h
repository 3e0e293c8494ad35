// Keeps every thread of the process on one processor while it lives, the
// one the creating thread runs on; threads made meanwhile inherit it. For
// comparisons of one short exchange after another with a peer thread: on a
// virtual machine each wake-up of a thread on another processor costs tens
// of microseconds, and whether the scheduler puts two threads side by side
// or apart changes from one run to the next, so a round trip of a few
// microseconds measured the scheduler. On one processor both sides of the
// comparison pay only their own work and their context switches; the
// machine's other load on that processor falls on both alike.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace bench {

class OneProcessor {
public:
    OneProcessor()
    {
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) return;
        const int cpu = sched_getcpu();
        if (cpu < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_pinned = ApplyToAll(one);
    }
    ~OneProcessor()
    {
        if (m_pinned) ApplyToAll(m_saved);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    bool Pinned() const { return m_pinned; }

private:
    // Every thread of the process, found in /proc/self/task.
    static bool ApplyToAll(const cpu_set_t& set)
    {
        bool all = true;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            const pid_t tid = pid_t(std::atoi(entry.path().filename().c_str()));
            if (tid > 0 && sched_setaffinity(tid, sizeof set, &set) != 0) all = false;
        }
        return !ec && all;
    }

    cpu_set_t m_saved;
    bool m_pinned = false;
};

} // namespace bench
