// Shared bits of the shell tests: the application object for window tests,
// the program folder of the build, and the temporary folder and message-box
// recorder of the test support.
#pragma once

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"
#include "MsgBoxRecorder.h"
#include "TempDir.h"

#include <QApplication>

#include <cstdlib>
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
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

} // namespace shelltest
