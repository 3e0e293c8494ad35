// MultiPylon: the production-line programmer control program.
#include "CAppStartup.h"
#include "CMultiPylonApp.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    // The server without a window needs no display.
    if (CAppStartup::IsServerCommandLine(CAppStartup::JoinCommandLine(argc, argv)) && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CMultiPylonApp app(argc, argv);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    int code = app.ServerModeEnded() ? 0 : app.exec();
    app.ExitInstance();
    return code;
}
