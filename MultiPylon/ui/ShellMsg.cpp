/*
 * Carries numbered window messages as Qt events, queued by PostMessage or delivered at once by
 * SendMessage; CPostTarget guards the window pointer for posts that may race with its clearing.
 */
#include "ShellMsg.h"

#include <QCoreApplication>

QEvent::Type CWinMsgEvent::EventType()
{
    // Each registration yields a new number, so it is kept for senders and receivers to agree on.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool PostMessage(QObject* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window || !QCoreApplication::instance()) return false;
    auto* event = new CWinMsgEvent(message, wParam, lParam);
    // Has to precede the post: afterwards Qt owns the event, and the receiving thread may already
    // have deleted it.
    HandOver(event);
    QCoreApplication::postEvent(window, event);
    return true;
}

bool SendMessage(QObject* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window) return false;
    CWinMsgEvent ev(message, wParam, lParam);
    return QCoreApplication::sendEvent(window, &ev);
}

bool CPostTarget::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Held through the post, so Clear cannot return while a post to the window is under way.
    std::lock_guard<std::mutex> l(m_lock);
    return PostMessage(m_window, message, wParam, lParam);
}

QObject* CPostTarget::Window()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_window;
}

void CPostTarget::Clear()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_window = nullptr;
}
