// Shared bits of the shell tests: the application object for window tests,
// the program folder of the build, and the temporary folder and message-box
// recorder of the test support.
#pragma once

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"
#include "MsgBoxRecorder.h"
#include "TempDir.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>

namespace shelltest {

using support::MsgBoxRecorder;
using support::TempDir;
using support::WriteFile;

inline std::string BinDir()
{
    const char* d = std::getenv("MP_BIN_DIR");
    return d ? d : "";
}

inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// Answers the modal dialogs the GUI thread opens while it lives: every 10 ms
// the handler gets the modal window on top (it keeps its own steps) and
// says whether it dealt with it.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<bool(QWidget*)> handler) : m_handler(std::move(handler))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* top = QApplication::activeModalWidget();
            if (top && m_handler(top)) ++answered;
        });
        m_timer.start(10);
    }
    int answered = 0;

private:
    std::function<bool(QWidget*)> m_handler;
    QTimer m_timer;
};

} // namespace shelltest
