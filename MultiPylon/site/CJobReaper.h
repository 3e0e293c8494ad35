// Where the workers of a closed window end. A window that goes while its
// worker still waits for a programmer (a job whose answer has not come, a
// poll of the chip status) must not wait with it: it hands the objects the
// worker uses over to the reaper, which ends the worker on a thread of its
// own and lets the objects go there once it has ended. The owner of the
// windows keeps the reaper; its destruction waits for everything handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CJobReaper {
public:
    // Starts the thread an entry ends on; throws std::system_error when no
    // thread is to be had (as std::thread does, its default).
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit CJobReaper(ThreadStarter starter = {});
    // Waits until every entry has ended and let its objects go, in the same
    // order as while the reaper lives.
    ~CJobReaper();
    CJobReaper(const CJobReaper&) = delete;
    CJobReaper& operator=(const CJobReaper&) = delete;

    // end runs on a thread of the reaper (it may wait for a worker); keep is
    // let go there after it, once the ends of everything handed over before
    // have returned too: a worker reaches a programmer's panel through the
    // programmer's record, so a worker still ending (a closed panel's job,
    // a window's initialisation) may be inside a panel that went after it.
    // Returns at once. Without a thread to be had, end runs on the caller's
    // thread and keep goes after it in the same order: at once when the
    // ends handed over before have returned, else on the thread whose end
    // returns last of them.
    void Retire(std::shared_ptr<void> keep, std::function<void()> end);
    // How many handed over have not ended yet.
    size_t Pending() const;
    // Waits until all handed over have ended; false when ms passed first.
    bool WaitIdle(uint32_t ms);

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<void> held;  // keep of an entry without a thread, until its turn
        bool threadless = false;
        bool releasing = false;  // without a thread: its keep is being let go
        bool ended = false;  // end has returned
        bool done = false;   // keep let go too
    };
    // Under m_lock: an entry handed over before this one has not ended.
    bool EarlierRunning(const Entry* entry) const;
    // Under m_lock, which it lets go meanwhile: lets go, in order, what the
    // entries without a thread keep once nothing before them still runs.
    void ReleaseHeld(std::unique_lock<std::mutex>& l);
    void JoinDone();

    ThreadStarter m_start;
    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    std::list<Entry> m_entries;
    size_t m_pending = 0;
};
