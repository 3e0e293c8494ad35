// Windows are made and shown on the GUI thread only: a worker asks for one
// through BlockingCall or the message-box hook and waits. A window made on a
// worker belongs to that thread and brings the program down later, far from
// the cause; this check stops it where it happens. It is on in debug builds,
// and in any build run with MP_GUI_THREAD_CHECK=1 in the environment (the
// test programs set it), so the tests catch a window opened off the GUI
// thread in the build they run.
#pragma once

// True on the application's thread, and while there is no application.
bool IsGuiThread();

// When the check is on and the caller is not on the GUI thread: writes what
// was made or shown, and where, to the standard error and aborts.
void CheckGuiThread(const char* what);
