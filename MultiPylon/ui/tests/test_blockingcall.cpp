// A worker's blocking call into the GUI thread: the work runs there, the
// worker sees what it did, and a target gone before delivery skips the work.
#include "ui/BlockingCall.h"
#include "ui/ThreadHandOff.h"

#include <QApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
QApplication* App()
{
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                                                  : new QApplication(argc, argv);
    return app;
}

// Runs the GUI thread's queue until done is set.
void Pump(const std::atomic<bool>& done)
{
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

TEST(BlockingCall, WorkRunsOnTheTargetsThreadAndTheWorkerSeesItsResult)
{
    App();
    QObject target;
    // On the target's own thread the work runs at once.
    int direct = 0;
    EXPECT_TRUE(BlockingCall(&target, [&] { direct = 1; }));
    EXPECT_EQ(direct, 1);

    std::string answer;
    QThread* ranOn = nullptr;
    bool ran = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ran = BlockingCall(&target, [&] {
            ranOn = QThread::currentThread();
            answer = "from the GUI thread";
        });
        done = true;
    });
    Pump(done);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, target.thread());
    EXPECT_EQ(answer, "from the GUI thread");
}

// Deletes the target as soon as any event of the program's own range is
// about to be delivered on the GUI thread: the call has been posted, and its
// target goes before the call runs.
class DeleteBeforeDelivery : public QObject {
public:
    explicit DeleteBeforeDelivery(QObject* target) : m_target(target) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The call's event was made on the worker: taken over before its
        // type is read, as the receiver does.
        TakeOver(e);
        if (m_target && e->type() >= QEvent::User) {
            delete m_target;
            m_target = nullptr;
        }
        return false;
    }
    QObject* m_target;
};

TEST(BlockingCall, TargetGoneBeforeDeliverySkipsTheWork)
{
    App();
    auto* target = new QObject;
    DeleteBeforeDelivery filter(target);
    std::atomic<bool> done{false};
    bool ran = true, worked = false;
    std::thread worker([&] {
        ran = BlockingCall(target, [&] { worked = true; });
        done = true;
    });
    QCoreApplication::instance()->installEventFilter(&filter);
    Pump(done);
    worker.join();
    QCoreApplication::instance()->removeEventFilter(&filter);
    EXPECT_EQ(filter.m_target, nullptr);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(worked);
}

// A queued call returns at once; its work, with what the worker captured,
// runs later on the target's thread.
TEST(QueuedCall, WorkerDataRunsLaterOnTheTargetsThread)
{
    App();
    QObject target;
    std::string seen;
    QThread* ranOn = nullptr;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::string text = "made on the worker";
        EXPECT_TRUE(QueuedCall(&target, [&, text] {
            ranOn = QThread::currentThread();
            seen = text;
            done = true;
        }));
    });
    worker.join();   // returned without the GUI thread running anything
    EXPECT_FALSE(done.load());
    Pump(done);
    EXPECT_EQ(ranOn, target.thread());
    EXPECT_EQ(seen, "made on the worker");
    EXPECT_FALSE(QueuedCall(nullptr, [] {}));
}
