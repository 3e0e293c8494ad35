// The one application object: start-up in the operator's window (the GUI
// path) or as the remote-control server ("/Server" on the command line),
// with the language resources, the settings record and the brand object.
#pragma once

#include "CAppStartup.h"
#include "common/CMultiCfg.h"
#include "COEMBase.h"
#include "site/ui/IShellDevices.h"
#include "ShellContext.h"
#include "RmtServer/ServerMode.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CMainFrame;

class CMultiPylonApp : public QApplication {
    Q_OBJECT
public:
    CMultiPylonApp(int& argc, char** argv);
    ~CMultiPylonApp() override;

    // The start-up; false ends the program before any message loop.
    bool InitInstance();
    int ExitInstance();
    // 1 when nothing was to be loaded, 1 when the translation was loaded, 0
    // when it could not be (the program goes on in English).
    int LoadLanguage();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    ShellContext& Context() { return m_ctx; }
    CMultiCfg& Cfg() { return m_cfg; }

    // The device manager the windows use (the program's own by default; the
    // demo window sets simulated sites), and the remote-control server's run
    // (false when it fails); unset, "/Server" starts no server.
    void SetDevices(std::unique_ptr<IShellDevices> devices);
    std::function<bool(ServerParam&, const std::string& rawCommandLine)> m_runServerMode;
    // True once the server's run has ended: the program then ends without
    // another loop.
    bool ServerModeEnded() const { return m_serverModeEnded; }

protected:
    // Server mode's end, posted from the server's threads.
    bool event(QEvent* e) override;

private:
    bool RunGuiPath();
    // The "/Server" branch: parse the start line, show the window when
    // configured, run the remote-control server until the client ends it.
    bool RunServerPath(ServerParam& param);

    std::string m_commandLine;
    // The Chinese translation while it is loaded (CurLang "Chinese").
    std::unique_ptr<class CUiTranslator> m_translator;
    // The device manager's settings record: one record for the whole program.
    CMultiCfg& m_cfg;
    std::unique_ptr<IShellDevices> m_devices;
    CLogMsg m_devLog;
    ShellContext m_ctx;
    std::unique_ptr<CMainFrame> m_frame;
    std::shared_ptr<class CMciPlayMusic> m_sound;
    bool m_serverModeEnded = false;
    std::atomic<bool> m_serverLoopRunning{false};
    // The demo window of server mode, shown in demo mode until the end.
    std::unique_ptr<QWidget> m_demoWindow;
};
