#include "CJobReaper.h"

#include <chrono>
#include <system_error>
#include <vector>

CJobReaper::CJobReaper(ThreadStarter starter)
    : m_start(starter ? std::move(starter) : [](std::function<void()> run) { return std::thread(std::move(run)); })
{
}

CJobReaper::~CJobReaper()
{
    // The entries stay listed until the last one is done: an entry still
    // waiting finds the earlier ones that have not ended, as it does while
    // the reaper lives.
    std::unique_lock<std::mutex> l(m_lock);
    m_ended.wait(l, [this] { return m_pending == 0; });
    l.unlock();
    for (Entry& e : m_entries)
        if (e.thread.joinable()) e.thread.join();
}

void CJobReaper::JoinDone()
{
    // Under m_lock: the threads that have ended are collected.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->done && (it->threadless || it->thread.joinable())) {
            if (it->thread.joinable()) it->thread.join();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

bool CJobReaper::EarlierRunning(const Entry* entry) const
{
    for (const Entry& e : m_entries) {
        if (&e == entry) return false;
        if (!e.ended) return true;
    }
    return false;
}

void CJobReaper::ReleaseHeld(std::unique_lock<std::mutex>& l)
{
    std::vector<Entry*> free;
    std::vector<std::shared_ptr<void>> keeps;
    for (Entry& e : m_entries) {
        // Each is taken once (another thread may be letting it go while the
        // lock is free); one that keeps nothing is done here too, in its turn.
        if (!e.threadless || !e.ended || e.done || e.releasing) continue;
        if (EarlierRunning(&e)) break;
        e.releasing = true;
        free.push_back(&e);
        keeps.push_back(std::move(e.held));
    }
    if (free.empty()) return;
    // Not done yet, so none of them is collected while the lock is let go.
    l.unlock();
    for (std::shared_ptr<void>& keep : keeps) keep.reset();
    l.lock();
    for (Entry* e : free) {
        e->done = true;
        --m_pending;
    }
    m_ended.notify_all();
}

void CJobReaper::Retire(std::shared_ptr<void> keep, std::function<void()> end)
{
    std::unique_lock<std::mutex> l(m_lock);
    JoinDone();
    m_entries.emplace_back();
    Entry* entry = &m_entries.back();
    ++m_pending;
    try {
        // keep and end are copied: without a thread they are still here.
        entry->thread = m_start([this, entry, keep, end]() mutable {
            if (end) end();
            {
                std::unique_lock<std::mutex> g(m_lock);
                entry->ended = true;
                m_ended.notify_all();
                // A later entry without a thread may have waited for this one.
                ReleaseHeld(g);
                m_ended.wait(g, [&] { return !EarlierRunning(entry); });
            }
            // What end holds goes with keep.
            end = nullptr;
            keep.reset();
            std::lock_guard<std::mutex> g(m_lock);
            entry->done = true;
            --m_pending;
            m_ended.notify_all();
        });
    } catch (const std::system_error&) {
        // The entry stays listed: later entries wait for its end as for any
        // other, and its keep waits for the earlier ends as a thread's does.
        entry->threadless = true;
        l.unlock();
        if (end) end();
        end = nullptr;
        l.lock();
        entry->ended = true;
        entry->held = std::move(keep);
        m_ended.notify_all();
        ReleaseHeld(l);
        return;
    }
    // Still under m_lock, which the thread takes before it lets its copies
    // go: theirs are the last.
    keep.reset();
    end = nullptr;
}

size_t CJobReaper::Pending() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_pending;
}

bool CJobReaper::WaitIdle(uint32_t ms)
{
    std::unique_lock<std::mutex> l(m_lock);
    return m_ended.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_pending == 0; });
}
