// The main window against simulated sites, for screenshots and for looking
// at the windows without programmers:
//   shell_demo [--sites N] [--project <file.pyj>] [--settings]
// --project loads the project through the project bar once the sites are
// shown; --settings then opens the Settings window.
#include "support/SimSites.h"

#include "common/platform/AppDir.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonApp.h"
#include "shell/CProjInfoBar.h"
#include "ui/ShellMsg.h"

#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    int sites = 4;
    std::string project;
    bool settings = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sites") == 0 && i + 1 < argc) sites = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--project") == 0 && i + 1 < argc) project = std::filesystem::absolute(argv[++i]).string();
        else if (std::strcmp(argv[i], "--settings") == 0) settings = true;
    }
    // The program folder (packs, settings, logs) is build/bin beside this folder.
    std::error_code ec;
    auto bin = std::filesystem::canonical(AppDir() + "/../bin", ec);
    if (!ec) SetAppDir(bin.string());
    CMultiPylonApp app(argc, argv);
    app.SetDevices(std::make_unique<CSimShellDevices>(sites));
    if (!app.InitInstance()) return 1;
    CMainFrame* frame = app.MainFrame();
    PostMessage(frame, WM_AUTOSCAN_CONNECT);
    if (!project.empty())
        QTimer::singleShot(300, frame, [frame, project] { frame->ProjectBar()->LoadProjectAsync(CString(project.c_str())); });
    if (settings) QTimer::singleShot(1500, frame, [frame] { frame->RunMenuCommand(32814); });
    int code = app.exec();
    app.ExitInstance();
    return code;
}
