/*
 * Drives a worker thread through posted messages, then the queue functions under it and a list of
 * delegates. The thread tests that use a handler set m_handler and m_context before Start, post
 * messages, and look at what a shared recorder collected. The worker writes to the recorder under
 * its mutex; the tests read it after Stop, when no worker is left to race with. The delegate tests
 * log calls in a vector to check order and early stops.
 */
#include "common/CDelegate.h"
#include "common/CWorkThread.h"
#include "common/platform/TimeUtil.h"
#include "common/platform/WinMsg.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

struct Recorder {
    std::mutex mx;
    std::vector<MSG> seen;
    int endOn = 0;           // message number whose handling ends the worker
    int endCode = 0;
    CEvent* block = nullptr; // handler waits on it (a worker that does not end)
};

// Runs on the worker thread for each message. Zero keeps the worker going; another value ends it
// and becomes its exit code, so endOn = WM_USER + 5 with endCode = 5 gives exit code 5.
int RecordHandler(const MSG& msg, void* ctx)
{
    auto* r = static_cast<Recorder*>(ctx);
    {
        std::lock_guard<std::mutex> l(r->mx);
        r->seen.push_back(msg);
    }
    // Waits after the lock is released, so the message is already recorded and the mutex is free
    // while the worker is held here.
    if (r->block) r->block->Wait(INFINITE);
    if (r->endOn != 0 && msg.message == UINT(r->endOn)) return r->endCode;
    return 0;
}

bool WaitIdle(const CWorkThread& t)
{
    return support::WaitUntil([&] { return !t.IsRunning(); });
}

} // namespace

TEST(WorkThread, HandlesPostedMessagesInOrderAndStops)
{
    Recorder rec;
    CWorkThread t;
    t.m_handler = RecordHandler;
    t.m_context = &rec;
    ASSERT_EQ(t.Start(), 1);
    // Kept for the post after Stop, since GetThreadId returns 0 once the worker has ended.
    DWORD id = t.GetThreadId();
    ASSERT_NE(id, 0u);
    // Posted at once after Start: the queue already exists, nothing is lost.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(PostThreadMessage(id, WM_USER + 0x111, WPARAM(i), LPARAM(-i)));
    // The quit is queued behind the work, so all of it is handled.
    EXPECT_EQ(t.Stop(), 1);
    EXPECT_FALSE(t.IsRunning());
    ASSERT_EQ(rec.seen.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(rec.seen[size_t(i)].message, WM_USER + 0x111);
        EXPECT_EQ(rec.seen[size_t(i)].wParam, WPARAM(i));
        EXPECT_EQ(rec.seen[size_t(i)].lParam, LPARAM(-i));
    }
    EXPECT_EQ(t.GetExitCode(), 0);
    // The ended thread's queue is gone.
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
    EXPECT_EQ(GetPostError(), ERROR_INVALID_THREAD_ID);
    EXPECT_EQ(t.Stop(), 1);
}

TEST(WorkThread, HandlerEndsWorkerAndObjectRestarts)
{
    Recorder rec;
    rec.endOn = WM_USER + 5;
    rec.endCode = 5;
    CWorkThread t;
    t.m_handler = RecordHandler;
    t.m_context = &rec;
    ASSERT_EQ(t.Start(), 1);
    ASSERT_TRUE(t.Post(WM_USER + 1));
    ASSERT_TRUE(t.Post(WM_USER + 5));
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(t.GetThreadId(), 0u);
    EXPECT_EQ(t.GetExitCode(), 5);
    EXPECT_EQ(t.Stop(), 1);   // nothing left to stop
    EXPECT_FALSE(t.Post(WM_USER + 1));

    ASSERT_EQ(t.Start(), 1);
    ASSERT_TRUE(t.Post(WM_USER + 2));
    t.Stop();
    // The recorder is not cleared between runs: two messages from the first worker and one from
    // the second make three.
    ASSERT_EQ(rec.seen.size(), 3u);
    EXPECT_EQ(rec.seen[2].message, WM_USER + 2);
}

TEST(WorkThread, WithoutHandlerEndsAtFirstMessage)
{
    CWorkThread t;
    ASSERT_EQ(t.Start(), 1);
    ASSERT_TRUE(t.Post(WM_USER));
    ASSERT_TRUE(WaitIdle(t));
    EXPECT_EQ(t.GetExitCode(), -1);
}

TEST(WorkThread, StartWhilePreviousWorkerRunsFails)
{
    // Declared before the thread object, so it is destroyed after it; the handler waits on it
    // through a pointer.
    CEvent release(true, false);
    Recorder rec;
    rec.block = &release;
    CWorkThread t;
    t.m_handler = RecordHandler;
    t.m_context = &rec;
    ASSERT_EQ(t.Start(), 1);
    DWORD id = t.GetThreadId();
    ASSERT_TRUE(t.Post(WM_USER));   // the handler now blocks; the worker does not end
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(t.Start(), 0);
    auto waited = std::chrono::steady_clock::now() - t0;
    // Start waits for the previous worker before it gives up. The check is a lower bound, so a
    // slow machine cannot fail it.
    EXPECT_GE(waited, std::chrono::milliseconds(1150));
    CString expect;
    expect.Format("Wait Thread Exit Failed, dwThreadID=0x%08X", id);
    EXPECT_EQ(t.GetLastErrorText(), expect);
    EXPECT_EQ(t.GetThreadId(), id);
    // Must come before Stop: the worker is held in the handler and cannot reach the quit message
    // until this is set.
    release.Set();
    EXPECT_EQ(t.Stop(), 1);
    EXPECT_FALSE(t.IsRunning());
}

TEST(WinMsg, FilteredGetAndPeekLeaveOtherMessagesQueued)
{
    EnsureThreadQueue();
    DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessage(me, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostThreadMessage(me, WM_APP + 7, 2, 0));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 9, PM_REMOVE));
    ASSERT_EQ(GetMessage(&m, nullptr, WM_APP, WM_APP + 10), 1);
    EXPECT_EQ(m.message, WM_APP + 7);
    // PM_NOREMOVE leaves the message queued, so GetMessage still returns it with 1 before WM_QUIT
    // makes it return 0.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(PostThreadMessage(me, WM_QUIT, 0, 0));
    EXPECT_EQ(GetMessage(&m), 1);
    EXPECT_EQ(GetMessage(&m), 0);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

// --- delegates ---

namespace {
struct Event {
    std::vector<int>* calls;
};

struct Listener {
    int id;
    bool answer = true;
    bool OnEvent(Event* e)
    {
        e->calls->push_back(id);
        return answer;
    }
    bool OnOther(Event* e)
    {
        e->calls->push_back(100 + id);
        return true;
    }
};
} // namespace

TEST(Delegates, AddSkipsDuplicatesOfSameObjectAndMethod)
{
    Listener a{1}, b{2};
    CDelegateList list;
    AddDelegate(list, CDelegate<Listener, Event>(&a, &Listener::OnEvent));
    AddDelegate(list, CDelegate<Listener, Event>(&a, &Listener::OnEvent));
    EXPECT_EQ(list.size(), 1u);
    AddDelegate(list, CDelegate<Listener, Event>(&b, &Listener::OnEvent));   // same method, other object
    AddDelegate(list, MakeDelegate(&a, &Listener::OnOther));                 // same object, other method
    EXPECT_EQ(list.size(), 3u);

    std::vector<int> calls;
    Event e{&calls};
    EXPECT_TRUE(InvokeDelegates(list, &e));
    // The second add of a's OnEvent was dropped, so a logs 1 once, b logs 2, and a's OnOther logs
    // 100 + 1.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 101}));

    ClearDelegates(list);
    EXPECT_TRUE(list.empty());
    calls.clear();
    EXPECT_TRUE(InvokeDelegates(list, &e));   // an empty list says go on
    EXPECT_TRUE(calls.empty());
}

TEST(Delegates, WalkStopsAtFirstFalseAndSkipsEmptyEntries)
{
    Listener a{1}, b{2}, c{3};
    b.answer = false;
    CDelegateList list;
    list.m_items.push_back(nullptr);   // a clone that could not be made
    AddDelegate(list, MakeDelegate(&a, &Listener::OnEvent));
    AddDelegate(list, MakeDelegate(&b, &Listener::OnEvent));
    AddDelegate(list, MakeDelegate(&c, &Listener::OnEvent));
    std::vector<int> calls;
    Event e{&calls};
    EXPECT_FALSE(InvokeDelegates(list, &e));
    // The null entry in front is passed over, a answers true, and b's false ends the walk before c
    // can log 3.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}
