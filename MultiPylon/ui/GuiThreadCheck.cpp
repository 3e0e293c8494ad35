/*
 * Stops the program when a window is made or shown on a thread other than the application's,
 * provided the check is on for this build or run.
 */
#include "GuiThreadCheck.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool CheckOn()
{
#ifndef NDEBUG
    return true;
#else
    // Read once, at the first call: a later change of the environment has no effect, and only the
    // exact text "1" counts.
    static const bool on = [] {
        const char* v = std::getenv("MP_GUI_THREAD_CHECK");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
#endif
}
} // namespace

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CheckGuiThread(const char* what)
{
    if (!CheckOn() || IsGuiThread()) return;
    std::fprintf(stderr, "%s made or shown off the GUI thread: ask through BlockingCall or the message-box hook\n",
                 what ? what : "A window");
    std::fflush(stderr);
    std::abort();
}
