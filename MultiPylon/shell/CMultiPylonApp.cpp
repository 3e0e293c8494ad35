#include "CMultiPylonApp.h"
#include "CMciPlayMusic.h"
#include "site/SitePorts.h"
#include "project/CProjInfo.h"

#include "devlink/CDevMng.h"
#include "CDevMngShellDevices.h"
#include "CGuiMsgBox.h"
#include "CMainFrame.h"
#include "CUiTranslator.h"
#include "common/platform/AppDir.h"
#include "devlink/ui/CDlgDevMng.h"
#include "devlink/ui/CDlgFWUpdate.h"
#include "devlink/ui/CDlgSDTestCtrl.h"
#include "common/platform/MsgBoxHook.h"
#include "ResPack.h"
#include "security/CSecuritySolution.h"
#include "security/SecurityPorts.h"
#include "security/ui/CDlgInput.h"
#include "security/ui/CDlgVerifyPIN.h"
#include "ui/ShellMsg.h"

#include "common/CrashDump.h"
#include "common/RemoteOutput.h"

#include <QPalette>

#include <cstdlib>
#include <QScreen>

CMultiPylonApp::CMultiPylonApp(int& argc, char** argv) : QApplication(argc, argv), m_cfg(GDevMng().m_cfg)
{
    m_commandLine = CAppStartup::JoinCommandLine(argc, argv);
    setApplicationName("MultiPylon");
    InstallSitePorts(GDevMng(), GProjInfo());
    // The project reads the program's settings record, the one the Settings
    // window edits, so that a load's MES checksum check follows the MES type
    // set since the start (its own copy of MultiCfg.ini would not).
    GProjInfo().SetSettings(&m_cfg);
    // The chip-key solution asks the operator for the batch number, the
    // key-release solution for the mother-card PIN: whenever there is a
    // window, in server mode too ([OCX] WindowEn, fixed before the server
    // starts); a server without one has nobody to ask.
    if (CSecuritySolution* security = ProjectSecuritySolution(GProjInfo())) {
        auto windowShown = [this] { return GetServerMode() == 0 || m_cfg.WindowEn != 0; };
        InstallBatchNoDialog(*security, this, windowShown);
        InstallVerifyPinDialog(*security, this, windowShown);
    }
    m_devices = std::make_unique<CDevMngShellDevices>(GDevMng());
    m_ctx.reaper = &m_reaper;
    // The pass and fail sounds of the site panels.
    m_sound = std::make_shared<CMciPlayMusic>();
    GDevMng().SetSoundPlayer(m_sound);
    m_runServerMode = [this](ServerParam& param, const std::string&) { return RunServerPath(param); };
}

CMultiPylonApp::~CMultiPylonApp()
{
    GProjInfo().SetSettings(nullptr);
    m_frame.reset();
    GDevMng().SetSoundPlayer(nullptr);
    CGuiMsgBox::Shutdown();
    SetMsgBoxHook(nullptr);
    m_translator.reset();
}

void CMultiPylonApp::SetDevices(std::unique_ptr<IShellDevices> devices)
{
    m_devices = devices ? std::move(devices) : std::make_unique<CNoShellDevices>();
    m_ctx.devices = m_devices.get();
}

int CMultiPylonApp::LoadLanguage()
{
    CString lang;
    GetCurLanguage(lang);
    return CUiTranslator::LoadForLanguage(lang, AppDir(), m_translator);
}

bool CMultiPylonApp::InitInstance()
{
    CGuiMsgBox::Install();
    // Picture backgrounds of the resource packs blend into the tool bar.
    QColor face = palette().color(QPalette::Button);
    SetButtonFaceColor(uint32_t(face.red()) | uint32_t(face.green()) << 8 | uint32_t(face.blue()) << 16);
    COEMBase* oem = CAppStartup::StartCore(GDevMng(), [this] { LoadLanguage(); });

    m_ctx.cfg = &m_cfg;
    m_ctx.oem = oem;
    m_ctx.devices = m_devices.get();
    m_ctx.log = &m_devLog;
    m_ctx.openSiteManager = [this] {
        CDlgDevMng dlg(GDevMng(), m_frame.get());
        dlg.SetWorkerRetire([this](std::shared_ptr<void> keep, std::function<void()> end) {
            m_reaper.Retire(std::move(keep), std::move(end));
        });
        dlg.exec();
    };
    m_ctx.openFirmwareUpdate = [this] {
        CDlgFWUpdate dlg(GDevMng(), m_frame.get());
        dlg.exec();
    };
    m_ctx.openSDCardTest = [this] {
        CDlgSDTestCtrl dlg(GDevMng(), m_frame.get());
        dlg.exec();
    };
    // Started by a restart: the old process still ends; no child inherits this.
    if (const char* from = std::getenv("MP_RESTARTED_FROM")) {
        m_ctx.restartedFrom = std::atol(from);
        ::unsetenv("MP_RESTARTED_FROM");
    }

    DebugPrint("Cmdline=%s\n", m_commandLine.c_str());
    if (!CAppStartup::IsServerCommandLine(m_commandLine)) return RunGuiPath();

    if (!m_runServerMode) {
        DebugPrint("Server mode is not available in this build\n");
        return false;
    }
    ServerParam param;
    return m_runServerMode(param, m_commandLine);
}

bool CMultiPylonApp::RunGuiPath()
{
    m_frame = std::make_unique<CMainFrame>(m_ctx);
    if (m_frame->OnCreate() != 0) return false;
    // The window's creation loads Qt's plug-ins; none of them keeps a crash
    // handler of its own.
    LockUnhandledExceptionFilter();
    // Without a window manager "maximised" means nothing; start at the
    // screen's size so the window fills it either way.
    if (QScreen* screen = primaryScreen()) m_frame->resize(screen->availableGeometry().size());
    m_frame->showMaximized();

    switch (CAppStartup::ChooseConnect(m_cfg)) {
    case CAppStartup::Connect::None: break;
    case CAppStartup::Connect::ScanAndConnect: PostMessage(m_frame.get(), WM_AUTOSCAN_CONNECT); break;
    case CAppStartup::Connect::SiteManager: SendMessage(m_frame.get(), WM_COMMAND, ID_SITE_MANAGER); break;
    }
    return true;
}

int CMultiPylonApp::ExitInstance()
{
    CGuiMsgBox::Shutdown();
    CLogMsg::SetSink(nullptr);
    m_frame.reset();
    GDevMng().SetSoundPlayer(nullptr);
    m_translator.reset();
    return 0;
}
