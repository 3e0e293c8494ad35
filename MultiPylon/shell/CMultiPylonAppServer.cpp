// The application's "/Server" branch: the remote-control server runs on the
// primary thread's loop until its client ends the program.
#include "CMultiPylonApp.h"
#include "ui/BlockingCall.h"

#include "CMainFrame.h"
#include "CProgStatusBar.h"
#include "RmtServer/CIceServerApp.h"
#include "RmtServer/ServerMode.h"
#include "RmtServer/ui/CDlgServerDemo.h"
#include "common/CLogMsg.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "ui/ShellMsg.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {
// Posted to the application by whichever thread ends the server's run.
constexpr UINT WM_SERVER_QUIT = WM_USER + 1;
} // namespace

bool CMultiPylonApp::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e) && static_cast<CWinMsgEvent*>(e)->Message() == WM_SERVER_QUIT) {
        // The demo window refuses a close by hand; the program's end closes it.
        if (auto* demo = dynamic_cast<CDlgServerDemo*>(m_demoWindow.get())) demo->AllowClose();
        // The loop ends whatever the windows say (quit() would first ask
        // every window to close, and an open operation window refuses): the
        // close sequence of the main window runs after the loop.
        exit(0);
        return true;
    }
    return QApplication::event(e);
}

bool CMultiPylonApp::RunServerPath(ServerParam& param)
{
    // The argument text: the command line behind the program name.
    std::string args;
    const QStringList list = arguments();
    for (int i = 1; i < list.size(); ++i) {
        if (i > 1) args += ' ';
        args += list[i].toLocal8Bit().constData();
    }
    if (!ParseServerParam(param, args)) {
        DebugPrint("Parser Cmdline para error!\n");
        return false;
    }
    DebugPrint("ServerPort=%d, DemoEn=%d, CharCode=%d\n", param.Port, param.Demo, param.CharCode);

    // Settings that stopped at an empty required key: said on standard error
    // at once, and in the run log once it is open.
    if (m_cfg.LoadStop().IsSet()) {
        param.SettingsNote = CAppStartup::SettingsStopNote(m_cfg.LoadStop(), CMultiCfg::DefaultPath()).str();
        std::fprintf(stderr, "%s\n", param.SettingsNote.c_str());
    }

    // A simulated programmer on ports of its own ("<UDP port>:<TCP port>"):
    // the end-to-end runs scan it instead of the fixed ports.
    if (const char* sim = std::getenv("MP_SIM_NETSCAN")) {
        unsigned udp = 0, tcp = 0;
        if (std::sscanf(sim, "%u:%u", &udp, &tcp) == 2 && udp < 65536 && tcp < 65536) {
            GDevMng().SetNetScanPorts(0, uint16_t(udp));
            GDevMng().SetNetLinkPort(uint16_t(tcp));
        }
    }

    CIceServerApp& server = GIceServerApp();
    server.m_windowEn = m_cfg.WindowEn;
    m_ctx.serverRunning = true;
    if (m_cfg.WindowEn != 0) {
        m_frame = std::make_unique<CMainFrame>(m_ctx);
        if (m_frame->OnCreate() != 0) return false;
        m_frame->show();
        if (m_frame->StatusBar()) m_frame->StatusBar()->SetPaneText("Server Mode");
        m_cfg.ServerWindowShown = 1;
        param.MainWnd = m_frame.get();
    } else {
        // Nobody is there to answer a box: it is logged and answered safely.
        SetMsgBoxHook(nullptr);
    }

    ServerModePorts ports;
    ports.runLoop = [this] {
        m_serverLoopRunning = true;
        exec();
        m_serverLoopRunning = false;
    };
    ports.quitLoop = [this] { PostMessage(this, WM_SERVER_QUIT); };
    ports.closeMainWindow = [this] {
        if (m_frame) m_frame->close();
    };
    // The commands run on Ice and worker threads: the window handles the
    // message on its own thread while the sender waits, and only while the
    // loop runs (after it the sender must not wait for a loop that is gone).
    ports.mainWindowMessage = [this](unsigned message, uintptr_t wParam, intptr_t lParam) {
        CMainFrame* frame = m_frame.get();
        if (!frame) return;
        if (QThread::currentThread() == thread()) {
            SendMessage(frame, message, WPARAM(wParam), LPARAM(lParam));
        } else if (m_serverLoopRunning) {
            BlockingCall(frame, [frame, message, wParam, lParam] {
                SendMessage(frame, message, WPARAM(wParam), LPARAM(lParam));
            });
        }
    };
    ports.showDemoWindow = [this](CDemoModel& model) {
        auto* dialog = new CDlgServerDemo(model);
        m_demoWindow.reset(dialog);
        dialog->setModal(false);
        dialog->show();
        dialog->raise();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    };
    RunServerMode(&param, ports, server);
    if (auto* demo = dynamic_cast<CDlgServerDemo*>(m_demoWindow.get())) demo->AllowClose();
    m_serverModeEnded = true;
    return true;
}
