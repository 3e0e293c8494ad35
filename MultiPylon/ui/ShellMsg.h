// Window messages of the shell. Posting to a window is a queued Qt event
// that carries the message number and its two arguments; the receiving
// window runs on the GUI thread and frees any text posted to it.
#pragma once

#include "ThreadHandOff.h"
#include "common/platform/WinMsg.h"

#include <QEvent>
#include <QObject>

#include <memory>
#include <mutex>


// A window is asked to close the way its close box does.
constexpr UINT WM_CLOSE = 0x0010;
// Start-up: scan and connect as the settings say.
constexpr UINT WM_AUTOSCAN_CONNECT = 0x600;
// The scan worker has finished; the frame reads the connected list.
constexpr UINT WM_AUTOSCAN_DONE = 0x601;
// The automation link's connect worker (wParam 0) or close (wParam 1) has
// finished; lParam its result.
constexpr UINT WM_AUTOCONNECT_DONE = 0x602;
// Thread message to the project bar's worker: load the next project asked for.
constexpr UINT TMSG_LOADPROJECT = 0x515;
// From the project bar's worker to the bar: the project was loaded, refresh
// (sent: the worker waits until the bar has refreshed).
constexpr UINT WM_PROJBAR_LOADDONE = 0x516;
// From the project bar's worker to the bar: the load has ended (wParam the
// load's result); posted.
constexpr UINT WM_PROJBAR_LOADEND = 0x517;
// One log line: wParam a heap text (new[]), lParam the level.
constexpr UINT WM_LOG_ADDLINE = 0x51A;
// Progress of the log sink (current and total are taken from the view).
constexpr UINT WM_LOG_PROGRESS = 0x51B;
constexpr UINT WM_MES_OPERATOR_LOGIN = 0x51E;
constexpr UINT WM_MES_SN_SCAN = 0x51F;
constexpr UINT WM_SERVER_SHOW_SITECTL = 0x530;
constexpr UINT WM_SERVER_FREE_SITECTL = 0x531;
constexpr UINT WM_SERVER_REFRESH_PROJECT = 0x534;
constexpr UINT WM_RESTART_REQUEST = 0x535;
constexpr UINT TMSG_CLOSEADPNOTIFY = 0x536;
// A connected site's programmer was lost: the windows show it.
constexpr UINT WM_SITES_LOST = 0x538;

// Command ids the shell posts or handles.
constexpr UINT ID_PROJECT_BUTTON = 1001;
constexpr UINT ID_SITE_MANAGER = 32802;

// Timers of the main frame.
constexpr int TIMER_CLOCK = 34555;
constexpr int TIMER_RESTART = 34558;

class CWinMsgEvent : public QEvent {
public:
    static QEvent::Type EventType();
    // Whether an event a window receives is a posted message. The event may
    // come from another thread: it is taken over before its type is read.
    static bool Is(QEvent* e)
    {
        TakeOver(e);
        return e->type() == EventType();
    }
    CWinMsgEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }
    // A posted message may come from another thread (see ThreadHandOff.h).
    ~CWinMsgEvent() override { TakeOver(this); }
    UINT Message() const
    {
        TakeOver(this);
        return m_message;
    }
    WPARAM WParam() const
    {
        TakeOver(this);
        return m_wParam;
    }
    LPARAM LParam() const
    {
        TakeOver(this);
        return m_lParam;
    }

private:
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Queues the message for the window; callable from any thread. False when
// there is no window or no application, in which case the sender still owns
// whatever the arguments point to.
bool PostMessage(QObject* window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Delivers the message at once on the calling (GUI) thread.
bool SendMessage(QObject* window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// A post box a worker keeps to reach a window that may close before the
// worker ends: the window clears it when it goes, later posts fail.
class CPostTarget {
public:
    explicit CPostTarget(QObject* window) : m_window(window) {}
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void Clear();
    // The window posts go to; null once cleared.
    QObject* Window();

private:
    std::mutex m_lock;
    QObject* m_window;
};
using CPostTargetPtr = std::shared_ptr<CPostTarget>;
