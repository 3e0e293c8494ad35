// The about box of the connector control as a window, loaded by the control
// only when its AboutBox is called: a host without Qt never loads Qt for
// the control otherwise.
#include "CConnectorAboutDlg.h"

#include <QApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>

#define ABOUT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// A screen someone looks at: an X or Wayland display, and no platform
// without one (offscreen, minimal) forced on Qt.
bool HasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}
} // namespace

// Shows the about box modally and returns when it is closed: 0; -1 when no
// window can be shown here (no display, or a Qt host calling from a thread
// other than its GUI thread), and the caller says it otherwise.
ABOUT_EXPORT int ConnectorAbout_Show()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The host runs Qt: its widgets application and its GUI thread only.
        if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) return -1;
        CConnectorAboutDlg dialog(QApplication::activeWindow());
        dialog.exec();
        return 0;
    }
    if (!HasDisplay()) return -1;
    // A host without Qt: an application for the time the box is open.
    static int argc = 1;
    static char name[] = "ConnectorCtl";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CConnectorAboutDlg dialog;
    dialog.exec();
    return 0;
}
