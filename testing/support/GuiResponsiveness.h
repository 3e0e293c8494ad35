// How long the GUI thread keeps a posted event waiting: time-stamped events
// are posted to it every 10 ms from a thread of their own, as a worker
// posts; the longest any of them waited is the longest the window did not
// answer.
#pragma once

#include "common/platform/WaitScale.h"
#include "ui/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace support {

// A test that shows the window never waits for a programmer (or another
// peer) freezes it for kFrozenMs and lets the window keep an event, or a
// call on the GUI thread, waiting kAnswerMs at most. A window that waited
// would wait the whole freeze, five times the bound, while a slow machine
// (a sanitizer build at a load of 25) stays well below the bound. Under a
// sanitizer the bound grows with the build's wait scale, yet stays below
// the freeze.
inline constexpr int kFrozenMs = 10000;
inline constexpr int kAnswerMs = 2000 * std::min(kWaitScale, 3);
// Work on a healthy programmer that must not queue behind the frozen one is
// done within half the freeze: queued behind it, it would take all of it.
inline constexpr int kBesideFrozenMs = kFrozenMs / 2;
// How long a wait that ends with the freeze may last.
inline constexpr int kFreezeEndsMs = kFrozenMs + 30000 * kWaitScale;

class GuiResponsiveness : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    GuiResponsiveness()
    {
        m_thread = std::thread([this] {
            while (m_run.load()) {
                // Qt's queue is invisible to the thread sanitizer: the probe
                // is handed over explicitly.
                auto* probe = new Probe;
                HandOver(probe);
                QCoreApplication::postEvent(this, probe);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~GuiResponsiveness() override
    {
        m_run = false;
        m_thread.join();
        QCoreApplication::removePostedEvents(this);
    }
    GuiResponsiveness(const GuiResponsiveness&) = delete;
    GuiResponsiveness& operator=(const GuiResponsiveness&) = delete;

    double WorstMs() const { return m_worst; }
    int Delivered() const { return m_delivered; }
    bool event(QEvent* e) override
    {
        TakeOver(e);
        if (e->type() != Probe::Kind()) return QObject::event(e);
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Probe*>(e)->posted).count();
        m_worst = std::max(m_worst, ms);
        ++m_delivered;
        return true;
    }

private:
    struct Probe : QEvent {
        static QEvent::Type Kind()
        {
            static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
            return t;
        }
        Probe() : QEvent(Kind()) {}
        Clock::time_point posted = Clock::now();
    };
    std::atomic<bool> m_run{true};
    std::thread m_thread;
    double m_worst = 0;
    int m_delivered = 0;
};

} // namespace support
