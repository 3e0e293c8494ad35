/*
 * Gives a thread a message queue on first use and lets other threads reach it through a registry
 * keyed by kernel thread id. A post looks the queue up under g_regMx, then appends under the
 * queue's own mutex and wakes the owner, which scans from the oldest message for one in its range.
 * A receiver should call EnsureThreadQueue before its id is handed out, since posts fail until the
 * queue exists.
 */
#include "WinMsg.h"
#include "TimeUtil.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Queue {
    std::mutex mx;
    std::condition_variable cv;
    std::deque<MSG> msgs;
};

std::mutex g_regMx;
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Registry()
{
    // Allocated once and not deleted, so a QueueHolder destroyed late in program exit still finds
    // a valid map.
    static auto* reg = new std::unordered_map<DWORD, std::shared_ptr<Queue>>();
    return *reg;
}

thread_local DWORD t_postError = 0;

// Owns the calling thread's queue; unregisters it when the thread ends so
// that later posts to the id fail as they do for an ended thread.
struct QueueHolder {
    std::shared_ptr<Queue> q;
    DWORD id = 0;
    ~QueueHolder()
    {
        if (!q) return;
        std::lock_guard<std::mutex> l(g_regMx);
        auto it = Registry().find(id);
        // The kernel can reuse thread ids, so the entry is erased only while it still refers to
        // this queue.
        if (it != Registry().end() && it->second == q) Registry().erase(it);
    }
};
thread_local QueueHolder t_queue;

Queue& OwnQueue()
{
    if (!t_queue.q) {
        t_queue.q = std::make_shared<Queue>();
        t_queue.id = GetCurrentThreadId();
        std::lock_guard<std::mutex> l(g_regMx);
        Registry()[t_queue.id] = t_queue.q;
    }
    return *t_queue.q;
}

bool InRange(const MSG& m, UINT lo, UINT hi)
{
    return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

} // namespace

DWORD GetCurrentThreadId()
{
    return DWORD(::syscall(SYS_gettid));
}

void EnsureThreadQueue()
{
    OwnQueue();
}

bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> l(g_regMx);
        auto it = Registry().find(threadId);
        // The shared copy keeps the queue alive if its thread ends once g_regMx is released.
        if (it != Registry().end()) q = it->second;
    }
    if (!q) {
        t_postError = ERROR_INVALID_THREAD_ID;
        return false;
    }
    MSG m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    {
        std::lock_guard<std::mutex> l(q->mx);
        q->msgs.push_back(m);
    }
    q->cv.notify_one();
    return true;
}

DWORD GetPostError()
{
    return t_postError;
}

int GetMessage(MSG* msg, HWND, UINT filterMin, UINT filterMax)
{
    Queue& q = OwnQueue();
    std::unique_lock<std::mutex> l(q.mx);
    for (;;) {
        for (auto it = q.msgs.begin(); it != q.msgs.end(); ++it) {
            if (!InRange(*it, filterMin, filterMax)) continue;
            MSG m = *it;
            q.msgs.erase(it);
            if (msg) *msg = m;
            // WM_QUIT is removed like any other message and is subject to the filter too, so a
            // range that leaves it out keeps it queued.
            return m.message == WM_QUIT ? 0 : 1;
        }
        // Waiting releases the mutex so that posts can get in. The scan then restarts from the
        // front, because the wake may be spurious or the new message out of range.
        q.cv.wait(l);
    }
}

bool PeekMessage(MSG* msg, HWND, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    Queue& q = OwnQueue();
    std::lock_guard<std::mutex> l(q.mx);
    for (auto it = q.msgs.begin(); it != q.msgs.end(); ++it) {
        if (!InRange(*it, filterMin, filterMax)) continue;
        if (msg) *msg = *it;
        if (removeMsg & PM_REMOVE) q.msgs.erase(it);
        return true;
    }
    return false;
}
