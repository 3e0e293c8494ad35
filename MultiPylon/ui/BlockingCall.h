// A worker that needs the GUI thread for a moment (a dialog, a refresh of a
// window) runs the work there and waits for it, or queues it there. Unlike Qt's blocking queued
// connection, the wait and the hand-over are the program's own, so the
// order between the two threads is visible to ThreadSanitizer as well.
#pragma once

#include <functional>

class QObject;

// Runs work on the thread that owns target and returns when it has run. On
// that thread itself the work runs at once. The work is skipped when target
// is destroyed before the call is delivered, or when the event is dropped
// (the application ends); the caller then returns without it. False when it
// did not run.
bool BlockingCall(QObject* target, const std::function<void()>& work);

// Queues work for the thread that owns target and returns at once; the work
// runs there later, also when called on that thread. Skipped when target is
// destroyed first or the application ends. What the work captures is handed
// over like a blocking call's, so a worker may pass its data this way. False
// when there is no target, work or application.
bool QueuedCall(QObject* target, const std::function<void()>& work);
