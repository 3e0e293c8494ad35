/*
 * Carries a function to the thread that owns a QObject by posting an event to a throwaway receiver
 * moved there. Queued and blocking calls share PostCall; a blocking one also passes a CallState,
 * on which the caller waits until the event has run or is destroyed. The state is held by
 * shared_ptr, so caller and event may let go of it in either order.
 */
#include "BlockingCall.h"

#include "ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct CallState {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
};

class CallEvent : public QEvent {
public:
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    CallEvent(QObject* target, const std::function<void()>& work, std::shared_ptr<CallState> state)
        : QEvent(EventType()), m_target(target), m_work(work), m_state(std::move(state))
    {
    }
    // A dropped event still releases the waiting thread.
    ~CallEvent() override
    {
        TakeOver(this);
        Finish(false);
    }
    void Run()
    {
        TakeOver(this);
        // The target may have been destroyed while the event was queued; the QPointer then reads
        // null and the work is skipped.
        const bool alive = !m_target.isNull();
        if (alive) m_work();
        Finish(alive);
    }

private:
    void Finish(bool ran)
    {
        if (!m_state) return;   // a queued call: nobody waits
        std::lock_guard<std::mutex> l(m_state->lock);
        // After Run, the destructor comes here again with false; the first result must stand.
        if (m_state->finished) return;
        m_state->ran = ran;
        m_state->finished = true;
        m_state->done.notify_all();
    }
    QPointer<QObject> m_target;
    std::function<void()> m_work;
    std::shared_ptr<CallState> m_state;
};

// Delivers one call on the target's thread, then goes.
class CallReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Both were handed over by the calling thread; taken over before
        // their first read, the event's type included.
        TakeOver(this);
        TakeOver(e);
        if (e->type() != CallEvent::EventType()) return QObject::event(e);
        static_cast<CallEvent*>(e)->Run();
        // Deferred, because the receiver is still inside its own event handler.
        deleteLater();
        return true;
    }
};

} // namespace

namespace {

// The event for the target's thread, handed over with its receiver.
void PostCall(QObject* target, const std::function<void()>& work, std::shared_ptr<CallState> state)
{
    auto* receiver = new CallReceiver;
    receiver->moveToThread(target->thread());
    auto* event = new CallEvent(target, work, std::move(state));
    HandOver(receiver);
    HandOver(event);
    QCoreApplication::postEvent(receiver, event);
}

} // namespace

bool QueuedCall(QObject* target, const std::function<void()>& work)
{
    if (!target || !work || !QCoreApplication::instance()) return false;
    PostCall(target, work, nullptr);
    return true;
}

bool BlockingCall(QObject* target, const std::function<void()>& work)
{
    if (!target || !work) return false;
    // Waiting on the target's own thread would deadlock, since that thread has to deliver the
    // event.
    if (!QCoreApplication::instance() || QThread::currentThread() == target->thread()) {
        work();
        return true;
    }
    auto state = std::make_shared<CallState>();
    PostCall(target, work, state);
    std::unique_lock<std::mutex> l(state->lock);
    // The predicate covers a call that finished before the wait began, and spurious wake-ups.
    state->done.wait(l, [&] { return state->finished; });
    return state->ran;
}
