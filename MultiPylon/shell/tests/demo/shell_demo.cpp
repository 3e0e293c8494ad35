// The main window against simulated sites, for screenshots and for looking
// at the windows without programmers: shell_demo [--sites N].
#include "support/SimSites.h"

#include "common/platform/AppDir.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonApp.h"
#include "ui/ShellMsg.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>

int main(int argc, char** argv)
{
    int sites = 4;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--sites") == 0) sites = std::atoi(argv[i + 1]);
    // The program folder (packs, settings, logs) is build/bin beside this folder.
    std::error_code ec;
    auto bin = std::filesystem::canonical(AppDir() + "/../bin", ec);
    if (!ec) SetAppDir(bin.string());
    CMultiPylonApp app(argc, argv);
    app.SetDevices(std::make_unique<CSimShellDevices>(sites));
    if (!app.InitInstance()) return 1;
    PostMessage(app.MainFrame(), WM_AUTOSCAN_CONNECT);
    int code = app.exec();
    app.ExitInstance();
    return code;
}
