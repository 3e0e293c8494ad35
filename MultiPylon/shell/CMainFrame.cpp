#include "CMainFrame.h"

#include "automation/CMESPelkor.h"
#include "automation/COptExcel.h"
#include "automation/ui/CDlgGlobalPlatform.h"
#include "automation/ui/CDlgSProtocalTask.h"
#include "automation/ui/CDlgPelkorLogin.h"
#include "automation/ui/CDlgPelkorSNScan.h"

#include "CDlgAbout.h"
#include "CDlgChipInfo.h"
#include "CDlgGlbSetting.h"
#include "CDlgPasswdCheck.h"
#include "CFrameTitle.h"
#include "CLogView.h"
#include "CMenuCommands.h"
#include "CMultiPylonView.h"
#include "COEMBase.h"
#include "CProgStatusBar.h"
#include "CProjInfoBar.h"
#include "SNCfgDialog.h"
#include "ShellIcons.h"
#include "common/CMultiCfg.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "project/CDlgOption.h"
#include "project/CDlgSpc.h"
#include "project/CProjInfo.h"
#include "site/ui/CDlgAdpInfo.h"
#include "site/ui/CDlgAdpInfoSimple.h"
#include "site/ui/CDlgReporter.h"
#include "site/CJobReaper.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "CDlgSiteCtl.h"
#include "devlink/CDevMng.h"
#include "site/ui/IShellDevices.h"
#include "serial/ui/CSNConectSetting.h"
#include "ui/BlockingCall.h"
#include "ui/CStatusText.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSplitter>
#include <QTimerEvent>
#include <QToolBar>

#include <chrono>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
std::mutex g_titleLock;
CString g_appTitle;

constexpr uint32_t ID_FACTORY_MODE = 32810;
constexpr uint32_t ID_PC_DEVICE_MANAGER = 32824;
constexpr uint32_t ID_LOG_FILTER = 32812;
constexpr uint32_t ID_SETTINGS = 32814;

QString Q(const CString& s) { return QString::fromUtf8(s.GetString()); }

// True while the process runs and is not a zombie.
bool ProcessAlive(long pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// The program that started this one for a restart still holds its USB
// programmers' lock files while it ends; its end is waited for (10 s at most).
void WaitForRestartedFrom(long pid)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessAlive(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
} // namespace

CMainFrame::CMainFrame(ShellContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName("CMainFrame");
    m_mailbox = std::make_shared<CPostTarget>(this);
    m_restartProgram = QFile::symLinkTarget("/proc/self/exe");
    // The title as the window is created: brand title, custom part, build.
    CString build = m_ctx.oem ? m_ctx.oem->GetBuildVersion() : CString();
    CString versionTitle = m_ctx.oem ? m_ctx.oem->GetVersionTitle() : CString();
    const CString custom = GetCustomTitle();
    CString title = CFrameTitle::Make(versionTitle, custom, build);
    SetAppTitle(title);
    // The window shows the brand's title in the program's language; the log
    // and the remote peers keep it English.
    setWindowTitle(Q(CFrameTitle::Make(CString(UiText(Q(versionTitle)).toStdString()), custom, build)));
    if (m_ctx.serverRunning)
        setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

CMainFrame::~CMainFrame()
{
    m_mailbox->Clear();
    if (m_lostListener && m_ctx.devices) m_ctx.devices->RemoveSiteLostListener(m_lostListener);
    // The PLC control goes with the frame.
    if (m_globalPlatform && m_ctx.devices) m_ctx.devices->SetPlcControl(nullptr);
    if (m_view && CLogMsg::GetSink() == static_cast<CBaseView*>(m_view->LogList())) CLogMsg::SetSink(nullptr);
    // The bar serves a load still running before it goes, while the frame
    // it reports to is whole.
    delete m_projBar;
    m_projBar = nullptr;
    // No load runs any more that could ask for the dialog.
    if (m_snDialogHook) GProjInfo().m_hooks.showSNCfgDialog = nullptr;
}

CString CMainFrame::GetCustomTitle() { return CFrameTitle::GetCustomTitle(AppDir().c_str()); }

void CMainFrame::SetAppTitle(const CString& title)
{
    std::lock_guard<std::mutex> l(g_titleLock);
    g_appTitle = title;
}

CString CMainFrame::GetAppTitle()
{
    std::lock_guard<std::mutex> l(g_titleLock);
    return g_appTitle;
}

int CMainFrame::FindMenuItem(QMenuBar* menu, const QString& text)
{
    if (!menu) return -1;
    const QList<QAction*> items = menu->actions();
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->text() == text) return i;
    return -1;
}

QStringList CMainFrame::PCDeviceManagerCommand()
{
    char text[1024] = {0};
    GetPrivateProfileString("Utilities", "PCDeviceManager", "", text, sizeof text,
                            CMultiCfg::DefaultPath().GetString());
    // Program and arguments as a shell would split them, but run without one.
    return QProcess::splitCommand(QString::fromUtf8(text).trimmed());
}

int CMainFrame::HoldPowerSettings(int restore)
{
    // The desktop keeps its own time-outs; the program holds them off through
    // its inhibitors instead of changing them.
    if (restore) m_power.Release();
    else m_powerNote = m_power.Hold("MultiPylon", "Production run in progress");
    return 0;
}

int CMainFrame::OnCreate()
{
    if (m_created) return 0;
    HoldPowerSettings(0);
    setWindowIcon(BrandIcon(m_ctx.oem));

    m_toolBar = new QToolBar("Tool Bar", this);
    m_toolBar->setObjectName("59392");
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(CProjToolBar::kImageWidth, CProjToolBar::kImageHeight));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    m_statusBar = new CProgStatusBar(this);
    m_statusBar->setObjectName("59393");
    setStatusBar(m_statusBar);

    BuildMenus();
    BuildCommandBar();

    addToolBarBreak(Qt::TopToolBarArea);
    m_projBarHost = new QToolBar("Project Bar", this);
    m_projBarHost->setObjectName("ProjectBarHost");
    m_projBarHost->setMovable(false);
    m_projBar = new CProjInfoBar(m_ctx, m_projBarHost);
    m_projBar->m_mainWindow = this;
    m_projBar->m_onLoadDone = [this] {
        BuildCommandBar();
        UpdateMenuStates();
    };
    connect(m_projBar, &CProjInfoBar::loadEnded, this, [this] { OnLoadEnded(); });
    // A project whose old serial-number record was converted opens the
    // configuration dialog. The load runs on the bar's worker: the dialog is
    // this thread's, the worker waits for it to close. Server mode asks no one.
    if (!m_ctx.serverRunning && m_ctx.cfg) {
        m_snDialogHook = true;
        GProjInfo().m_hooks.showSNCfgDialog = [this] {
            BlockingCall(this, [this] { ShowSNCfgDialog(*m_ctx.cfg, this); });
        };
    }
    m_projBarHost->addWidget(m_projBar);
    addToolBar(Qt::TopToolBarArea, m_projBarHost);

    // The site grid over the run log.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName("MainSplitter");
    m_siteView = new CSiteView(split);
    m_siteView->SetReaper(m_ctx.reaper);
    m_siteView->SetPelkorProjectLoader(PelkorLoader());
    if (m_ctx.oem) m_siteView->SetBrandName(Q(m_ctx.oem->GetBrandName()));
    m_view = new CMultiPylonView(m_ctx, split);
    split->addWidget(m_siteView);
    split->addWidget(m_view);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);
    m_siteView->CreateSites({});

    m_clockTimer.start(1000, this);
    if (m_ctx.devices && !m_lostListener) {
        CPostTargetPtr mailbox = m_mailbox;
        m_lostListener = m_ctx.devices->AddSiteLostListener([mailbox] { mailbox->Post(WM_SITES_LOST); });
    }
    ShowAutomaticMenu(m_ctx.cfg && m_ctx.cfg->AutoEn != 0);

    if (m_ctx.cfg && m_ctx.cfg->MES.MESEn != 0) {
        CString manu = m_ctx.cfg->GetMESManu();
        if (manu == "Dravo" || manu == "Excel MES") COptExcel::InitExcelApp();
        else if (manu == "Pelkor") {
            // The connector stays with the device manager for the run; null
            // when PelkorLink or pelkor.ini could not be used (logged).
            CDevMng& devices = GDevMng();
            delete devices.m_pMESWeb;
            devices.m_pMESWeb = CreateMESPelkor(&devices);
            CMESPelkor::HookProject(GProjInfo(), devices);
            m_mailbox->Post(WM_MES_OPERATOR_LOGIN);
        }
    }
    m_created = true;
    m_view->OnInitialUpdate(this);
    if (!m_powerNote.isEmpty() && m_ctx.log) m_ctx.log->PrintLog(1, "%s", m_powerNote.toUtf8().constData());
    return 0;
}

void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    std::map<QString, QMenu*> menus;
    auto menuOf = [&](const char* name) {
        QMenu*& m = menus[QString(name)];
        if (!m) m = bar->addMenu(name);
        return m;
    };
    // Top-level order of menu 128.
    m_deviceMenu = menuOf("Device");
    menuOf("Project");
    menuOf("Utilities");
    menuOf("Sites");
    QAction* settings = bar->addAction("Settings");
    settings->setObjectName(QString::number(ID_SETTINGS));
    connect(settings, &QAction::triggered, this, [this] { RunMenuCommand(ID_SETTINGS); });
    m_menuActions[ID_SETTINGS] = settings;
    QMenu* automatic = bar->addMenu(AutomaticMenuText());
    menus["Automatic"] = automatic;
    menuOf("Help");

    for (const MenuCommand& c : CMenuCommands::Items()) {
        const QString menu = c.menu;
        // The Device menu is the command bar's; the bar's own item is made above.
        if (menu == "Device" || menu.isEmpty()) continue;
        // Of the Project items only "Open Project..." stays in the menu.
        if (menu == "Project" && c.id != 32790) continue;
        QAction* a = menus[menu]->addAction(c.text);
        a->setObjectName(QString::number(c.id));
        connect(a, &QAction::triggered, this, [this, id = c.id] { RunMenuCommand(id); });
        m_menuActions[c.id] = a;
    }
    connect(menus["Utilities"], &QMenu::aboutToShow, this, [this] { UpdateMenuStates(); });
    UpdateMenuStates();
}

QAction* CMainFrame::MenuAction(uint32_t id) const
{
    auto it = m_menuActions.find(id);
    return it == m_menuActions.end() ? nullptr : it->second;
}

void CMainFrame::UpdateMenuStates()
{
    if (QAction* a = MenuAction(ID_FACTORY_MODE)) a->setEnabled(GProjInfo().m_factoryMode.configured != 0);
    if (QAction* a = MenuAction(ID_PC_DEVICE_MANAGER)) a->setEnabled(!PCDeviceManagerCommand().isEmpty());
    for (uint32_t id : {32793u, 32790u, 32789u, 32791u})
        if (QAction* a = MenuAction(id)) a->setEnabled(id == 32793 || id == 32790);
}

QString CMainFrame::AutomaticMenuText() const
{
    // A record that never read a language holds none: the default is English.
    CString lang = m_ctx.cfg ? m_ctx.cfg->CurLang : CString();
    if (lang.IsEmpty()) lang = "English";
    return lang == "English" ? QString("Automatic") : QString::fromUtf8("自动化");
}

int CMainFrame::ShowAutomaticMenu(int show)
{
    QMenuBar* bar = menuBar();
    const QString text = AutomaticMenuText();
    int pos = FindMenuItem(bar, text);
    if (!show) {
        if (pos < 0) return 0;
        m_automaticMenu = bar->actions().at(pos);
        m_automaticPos = pos;
        m_automaticHidden = true;
        bar->removeAction(m_automaticMenu);
    } else {
        if (pos >= 0 || !m_automaticHidden || !m_automaticMenu) return 1;
        const QList<QAction*> items = bar->actions();
        m_automaticMenu->setText(text);
        if (m_automaticPos < items.size()) bar->insertAction(items.at(m_automaticPos), m_automaticMenu);
        else bar->addAction(m_automaticMenu);
        m_automaticHidden = false;
    }
    bar->update();
    return 1;
}

int CMainFrame::BuildCommandBar()
{
    std::vector<CommandState> states;
    const int r = CProjToolBar::GetCommandStates(GProjInfo(), states, CProjToolBar::kMaxStates);
    if (r != 1) return r;
    return m_cmdBar.Rebuild(m_toolBar, m_deviceMenu, states, m_ctx.oem, [this](uint32_t id) { OnCommandButton(id); });
}

void CMainFrame::NotAvailable(const char* item)
{
    ShowMessageBox(CMenuCommands::NotAvailableText(item).GetString(), "MultiPylon", MB_OK | MB_ICONINFORMATION);
}

int CMainFrame::ExecCmd(const CommandRow& row)
{
    const uint32_t index = row.index;
    if (index >= 2 && index <= 8) {
        // Every line is shown again before an operation starts.
        if (m_view && m_view->LogList()->IsFiltered()) m_view->ApplyLogFilter("All");
        RunOperation(CCommandTable::OperationCode(index), row);
        return 0;
    }
    switch (index) {
    case 12: return ShowDeviceInfo();
    case 0: OnBufferEditor(); return 0;
    case 9: OnProjectOption(); return 0;
    case 10: OnChipConfig(false); return 0;
    case 1:
    case 11: return 0;
    default: GProjInfo().PrintMsgBox(MB_OK, "ExecCmd=%d not support yet", int(index)); return -3;
    }
}

int CMainFrame::ShowDeviceInfo()
{
    CDlgChipInfo dialog(GProjInfo(), this);
    dialog.exec();
    return 0;
}

void CMainFrame::OnBufferEditor()
{
    CProjInfo& project = GProjInfo();
    if (!project.IsLoaded()) {
        ShowMessageBox("Project not open yet, Please load project first", "MultiPylon", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const CString language = m_ctx.cfg ? m_ctx.cfg->CurLang : CString();
    if (project.m_dataBuffer.ShowEditor(language) != 0)
        project.PrintLog(LOG_ERROR, "Show Buffer Editor Failed");
}

void CMainFrame::OnChipConfig(bool chipSelection)
{
    // The host logs its own failures (no DrvShared, no driver files) to the
    // project log; what the container leaves in the record is not kept.
    CDlgSpc host(GProjInfo());
    if (chipSelection) host.PrepareChipSelection();
    else host.Para().chipInfo = &PrepareDrvPara;
    host.ShowConfigDialog();
}

void CMainFrame::OnProjectOption()
{
    // The host logs its own failures (no OptionPane, no export) to the project log.
    CDlgOption host(&GProjInfo().m_log);
    host.ShowOptionDialog();
}

void CMainFrame::RunOperation(uint32_t operation, const CommandRow& row)
{
    if (operation == 0) {
        const MenuCommand* command = CMenuCommands::Find(row.id);
        NotAvailable(command && command->missing ? command->missing : row.shortName);
        return;
    }
    if (m_siteCtl) {
        m_siteCtl->raise();
        return;
    }
    // The operation window holds the panels while it is open: the grid's
    // panels leave the site records first and come back when it closes.
    if (m_siteView) {
        m_siteView->StopAllSites();
        m_siteView->DeleteSite();
    }
    auto* window = new CDlgSiteCtl(operation, GDevMng(), m_ctx, this);
    m_siteCtl = window;
    window->setWindowModality(Qt::ApplicationModal);
    connect(window, &QDialog::finished, this, [this, window] {
        if (m_siteCtl == window) m_siteCtl = nullptr;
        window->ReleaseSites();
        window->deleteLater();
        RebuildSites();
    });
    window->Init();
    if (CSiteView* view = window->SiteView()) view->SetPelkorProjectLoader(PelkorLoader());
    window->show();
}

void CMainFrame::ShowSiteCtlForServer(uint32_t operation)
{
    // A window of another operation goes first; it is freed outside the
    // lock, as its end serves this thread until its worker is idle.
    CDlgSiteCtl* old = nullptr;
    {
        std::lock_guard<std::mutex> l(m_serverLock);
        if (m_serverSiteCtl && m_serverSiteCtl->Operation() != operation) {
            old = m_serverSiteCtl;
            m_serverSiteCtl = nullptr;
        }
    }
    if (old) {
        SendMessage(old, TMSG_CLOSEADPNOTIFY);
        delete old;
    }
    CDlgSiteCtl* window = nullptr;
    {
        std::lock_guard<std::mutex> l(m_serverLock);
        window = m_serverSiteCtl;
    }
    if (!window) {
        if (m_siteView) {
            m_siteView->StopAllSites();
            m_siteView->DeleteSite();
        }
        window = new CDlgSiteCtl(operation, GDevMng(), m_ctx, this);
        {
            std::lock_guard<std::mutex> l(m_serverLock);
            m_serverSiteCtl = window;
            m_serverOperation = operation;
        }
        window->Init();
        if (CSiteView* view = window->SiteView()) view->SetPelkorProjectLoader(PelkorLoader());
    }
    if (!window->isVisible()) window->show();
}

void CMainFrame::FreeDlgSiteCtrlForServer()
{
    CDlgSiteCtl* old = nullptr;
    {
        std::lock_guard<std::mutex> l(m_serverLock);
        old = m_serverSiteCtl;
        m_serverSiteCtl = nullptr;
        m_serverOperation = 0;
    }
    if (!old) return;
    SendMessage(old, TMSG_CLOSEADPNOTIFY);
    delete old;
    RebuildSites();
}

bool CMainFrame::OnCommandButton(uint32_t id)
{
    const CommandRow* row = CCommandTable::FindById(id);
    if (!row || id == 0) {
        GProjInfo().PrintLog(0, "Click Cmd=0x%x,Unknow", id);
        GProjInfo().PrintMsgBox(MB_OK, "Click Cmd=0x%x,Unknow", id);
        return true;
    }
    return ExecCmd(*row) <= 0;
}

void CMainFrame::OnProjectCommand(uint32_t id)
{
    (void)id;
    if (m_projBar) PostMessage(m_projBar, WM_COMMAND, CProjInfoBar::ID_PROJECT);
}

void CMainFrame::RunMenuCommand(uint32_t id, bool fromMenu)
{
    const MenuCommand* command = CMenuCommands::Find(id);
    if (!command) {
        DebugPrint("CMainFrame: command %u has no handler\n", unsigned(id));
        return;
    }
    switch (command->opener) {
    case MenuOpener::Disabled: return;
    case MenuOpener::Nothing:
    case MenuOpener::OperationWindow:
    case MenuOpener::BufferEditor:
    case MenuOpener::OptionHost:
    case MenuOpener::ConfigHost:
    case MenuOpener::DeviceInfo:
        // Device commands go through the command table; Project > Config and
        // Option are hosts of their own.
        if (CCommandTable::FindById(id)) OnCommandButton(id);
        else if (command->opener == MenuOpener::OptionHost) OnProjectOption();
        else if (command->opener == MenuOpener::ConfigHost) OnChipConfig(true);
        else if (command->missing) NotAvailable(command->missing);
        return;
    case MenuOpener::ProjectButton: OnProjectCommand(id); return;
    case MenuOpener::FactoryMode: OnFactoryMode(); return;
    case MenuOpener::PCDeviceManager: OnPCDeviceManager(); return;
    case MenuOpener::Restart: OnRestart(); return;
    case MenuOpener::AdapterCounter: OnAdapterCounter(); return;
    case MenuOpener::SiteManager: OnSiteManager(fromMenu); return;
    case MenuOpener::LogFilter:
        if (m_view) m_view->OnLogFilter();
        return;
    case MenuOpener::Settings: OnSettings(); return;
    case MenuOpener::About: OnAbout(); return;
    case MenuOpener::Reporter: ShowReporterDlg(this, 1); return;
    case MenuOpener::FirmwareUpdate:
        if (m_ctx.openFirmwareUpdate) RunSitesDialog(m_ctx.openFirmwareUpdate);
        else NotAvailable(command->missing);
        return;
    case MenuOpener::SDCardTest:
        if (m_ctx.openSDCardTest) m_ctx.openSDCardTest();
        else NotAvailable(command->missing);
        return;
    case MenuOpener::AdapterInfo: OnAdapterInfo(); return;
    case MenuOpener::SNSetting:
        if (m_ctx.cfg) CSNConectSetting(*m_ctx.cfg, this).exec();
        return;
    case MenuOpener::SerialNumber:
        if (!m_ctx.cfg || !ShowSNCfgDialog(*m_ctx.cfg, this)) NotAvailable("Serial Number");
        return;
    case MenuOpener::AutomaticConnect: OnAutomaticConnect(); return;
    case MenuOpener::AutomaticDisconnect: OnAutomaticDisconnect(); return;
    }
}

void CMainFrame::PlacePlcControl()
{
    if (!m_globalPlatform) {
        m_globalPlatform = new CDlgGlobalPlatform(this);
        m_globalPlatform->hide();
    }
    if (m_ctx.devices) m_ctx.devices->SetPlcControl(m_globalPlatform->Control());
}

void CMainFrame::OnAutomaticConnect()
{
    // One open at a time: a click while the link is being opened (or its
    // task asked for, or the last one closed) starts nothing.
    if (m_autoConnecting || m_autoDisconnecting) {
        if (m_ctx.log) m_ctx.log->PrintLog(1, "The automatic device is being connected, please wait");
        return;
    }
    m_autoConnecting = true;
    ShowAutomaticBusy();
    // The automation application takes the handler's task with the
    // connection, for the machine types that need one.
    CString task;
    if (m_ctx.cfg && m_ctx.cfg->AutoProtocal == "SProtocal") {
        const SProtocalCfg& sproto = m_ctx.cfg->SProtocal;
        if (CDlgSProtocalTask::IsNeedTransTaskDataMachType(sproto)) {
            CDlgSProtocalTask dialog(this);
            dialog.SetLogger(m_ctx.log);
            if (dialog.exec() != QDialog::Accepted) {
                m_autoConnecting = false;
                ShowAutomaticBusy();
                ShowMessageBox("Task Setting had been canceled", "MultiPylon", MB_OK | MB_ICONWARNING);
                return;
            }
            task = dialog.GetTaskCommand();
        } else if (m_ctx.log) {
            m_ctx.log->PrintLog(0, "%s Don't Need To Transfer Task To AutoApp", sproto.MachType.GetString());
        }
    }
    if (m_ctx.log) m_ctx.log->PrintLog(0, "CmdString: %s", task.GetString());
    PlacePlcControl();
    if (!m_ctx.devices) {
        OnAutomaticConnected(rcode::automation::kNoLink);
        return;
    }
    // Opening the link waits for its peer (a PLC's answer, a handler's
    // version, a server's connection) up to the link's time-out: a worker
    // opens it and posts the result. The worker keeps the PLC control it
    // may speak through; a frame gone by the time it has finished holds no
    // link any more, so the worker closes what it opened.
    IShellDevices* devices = m_ctx.devices;
    // A link already open is closed first, with the sites it connected: their
    // panels go here before the worker releases them, and the panels of what
    // is connected then come back with the result.
    std::function<int()> close;
    std::vector<std::function<void()>> releases;
    m_autoRebuild = devices->IsAutomaticOpen();
    if (m_autoRebuild) {
        if (m_siteView) m_siteView->DeleteSite();
        close = devices->TakeAutomaticClose(releases);
    }
    CPostTargetPtr mailbox = m_mailbox;
    auto open = [devices, mailbox, task, close, releases] {
        if (close) {
            devices->LogAutomaticReconnect();
            close();
            for (const std::function<void()>& release : releases) release();
        }
        const int rc = devices->ConnectAutomatic(task);
        if (!mailbox->Post(WM_AUTOCONNECT_DONE, 0, LPARAM(rc))) devices->CloseAutomaticLink();
    };
    std::shared_ptr<void> control = m_globalPlatform->ControlRef();
    // With a reaper, whoever owns the windows waits for the worker at the end.
    if (m_ctx.reaper) {
        m_ctx.reaper->Retire(std::move(control), open);
        return;
    }
    try {
        std::thread([control, open] { open(); }).detach();
    } catch (const std::system_error&) {
        OnAutomaticConnected(rcode::automation::kNoLink);
    }
}

void CMainFrame::OnAutomaticConnected(int result)
{
    m_autoConnecting = false;
    ShowAutomaticBusy();
    if (m_autoRebuild) {
        m_autoRebuild = false;
        RebuildSites();
    }
    if (result != 0) ShowMessageBox("Connect Automatic Device Failed", "MultiPylon", MB_OK | MB_ICONERROR);
    // The connection may map, connect or release sites.
    ShowConnectedCount();
}

void CMainFrame::ShowAutomaticBusy()
{
    // Neither connect nor disconnect while one of them is under way.
    for (uint32_t id : {32819u, 32820u})
        if (QAction* a = MenuAction(id)) a->setEnabled(!m_autoConnecting && !m_autoDisconnecting);
}

void CMainFrame::OnAutomaticDisconnect()
{
    // The link being opened is not there to close yet.
    if (!m_ctx.devices || m_autoConnecting || m_autoDisconnecting) return;
    // The mapped sites leave the device manager here, their panels first,
    // and the rest come back at once. The link's close and each site's
    // release command wait for their peers: they run on threads of their
    // own, as at the window's close, and the close's result comes back by
    // message.
    if (m_siteView) m_siteView->DeleteSite();
    std::vector<std::function<void()>> releases;
    const std::function<int()> close = m_ctx.devices->TakeAutomaticClose(releases);
    RebuildSites();
    ShowConnectedCount();
    if (!m_ctx.reaper) {
        const int rc = close ? close() : 0;
        for (const std::function<void()>& release : releases) release();
        OnAutomaticDisconnected(rc);
        return;
    }
    for (std::function<void()>& release : releases) m_ctx.reaper->Retire(nullptr, std::move(release));
    m_autoDisconnecting = true;
    ShowAutomaticBusy();
    CPostTargetPtr mailbox = m_mailbox;
    m_ctx.reaper->Retire(nullptr, [close, mailbox] {
        const int rc = close ? close() : 0;
        mailbox->Post(WM_AUTOCONNECT_DONE, 1, LPARAM(rc));
    });
}

void CMainFrame::OnAutomaticDisconnected(int result)
{
    m_autoDisconnecting = false;
    ShowAutomaticBusy();
    if (result != 0) ShowMessageBox("Disconnect automatic device failed", "MultiPylon", MB_OK | MB_ICONERROR);
}

void CMainFrame::OnFactoryMode()
{
    CFactoryMode& factory = GProjInfo().m_factoryMode;
    if (factory.configured == 0) return;
    CDlgPasswdCheck dialog("Verify Factory Mode Password", this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!CFactoryMode::CheckPassword(dialog.GetPasswd(), factory)) {
        ShowMessageBox(kFactoryPasswordError, "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    QAction* item = MenuAction(ID_FACTORY_MODE);
    if (factory.protect == 1) {
        factory.protect = 0;
        if (item) item->setText("Factory Mode Protect...");
    } else {
        factory.protect = 1;
        if (item) item->setText("Factory Mode Unprotect...");
    }
    BuildCommandBar();
}

void CMainFrame::OnSettings()
{
    if (!m_ctx.cfg) return;
    CDlgGlbSetting dialog(*m_ctx.cfg, this, this);
    dialog.exec();
    ShowAutomaticMenu(m_ctx.cfg->AutoEn != 0);
}

void CMainFrame::OnRestart()
{
    if (ShowMessageBox(kRestartQuestion, "MultiPylon", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    m_restart = 1;
    m_restartTimer.start(500, this);
}

void CMainFrame::OnPCDeviceManager()
{
    const QStringList command = PCDeviceManagerCommand();
    if (command.isEmpty()) return;
    QProcess process;
    process.setProgram(command.front());
    process.setArguments(command.mid(1));
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        CString text;
        text.Format("Open PC Device Manager Failed ErrCode=%d", int(process.error()));
        ShowMessageBox(text.GetString(), "MultiPylon", MB_OK | MB_ICONWARNING);
    }
}

void CMainFrame::OnAdapterCounter()
{
    const bool any = m_ctx.devices && !m_ctx.devices->GetConnectedSites().empty();
    if (!any) {
        ShowMessageBox(kNoSiteConnected, "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    CDlgAdpInfoSimple dialog(GDevMng(), this);
    dialog.exec();
}

void CMainFrame::OnAdapterInfo()
{
    CDlgAdpInfo dialog(GDevMng(), this);
    dialog.exec();
}

void CMainFrame::OnSiteManager(bool fromMenu)
{
    if (m_ctx.openSiteManager) {
        RunSitesDialog(m_ctx.openSiteManager);
        return;
    }
    const char* missing = CMenuCommands::Find(ID_SITE_MANAGER)->missing;
    if (fromMenu) NotAvailable(missing);
    else if (m_ctx.log) m_ctx.log->PrintLog(1, "%s", CMenuCommands::NotAvailableText(missing).GetString());
}

void CMainFrame::RunSitesDialog(const std::function<void()>& open)
{
    // The dialog may release sites: a release frees the panel its record
    // points to, and a freed record must not stay behind a panel. The panels
    // leave the records first and are made anew from what is connected after.
    if (m_siteView) {
        m_siteView->StopAllSites();
        m_siteView->DeleteSite();
    }
    open();
    ShowConnectedCount();
    RebuildSites();
}

void CMainFrame::OnOperatorLogin()
{
    CDlgPelkorLogin dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    CMESPelkor* connector = CMESPelkor::Of(GDevMng());
    if (!connector) return;
    connector->SetOperator(dialog.GetOperator());
    connector->SetStationNo(dialog.GetStationNo());
    SITEINFO* first = nullptr;
    if (m_ctx.devices) {
        const auto sites = m_ctx.devices->GetConnectedSites();
        if (!sites.empty()) first = sites.front().record;
    }
    m_mailbox->Post(WM_MES_SN_SCAN, WPARAM(first));
}

void CMainFrame::OnMesSNScan(WPARAM site)
{
    if (!m_ctx.devices || m_ctx.devices->GetConnectedSites().empty()) {
        if (m_ctx.log) m_ctx.log->PrintLog(1, "Please scan and connect one site first");
        ShowMessageBox("请先连接一台烧录设备, 然后点击 Project 按钮", "MultiPylon", MB_OK | MB_ICONWARNING);
        return;
    }
    SITEINFO* record = reinterpret_cast<SITEINFO*>(site);
    if (!record) record = m_ctx.devices->GetConnectedSites().front().record;
    CMESPelkor* connector = CMESPelkor::Of(GDevMng());
    // One site's serial-number step at a time; a site job holding it is
    // never waited for on this thread.
    std::unique_lock<std::mutex> step;
    if (connector) {
        step = std::unique_lock<std::mutex>(connector->ScanLock(), std::try_to_lock);
        if (!step.owns_lock()) {
            if (m_ctx.log) m_ctx.log->PrintLog(1, "MES Pelkor: another site is taking its serial number, try again");
            return;
        }
    }
    CDlgPelkorSNScan dialog(connector, record, this);
    if (dialog.exec() != QDialog::Accepted || !connector) return;
    connector->DeleteTempFile();
    const int rc = connector->CheckProjectBySN(dialog.GetSN());
    const CString path = connector->GetTempProjectPath();
    step.unlock();
    if (rc == 0 && m_projBar) m_projBar->LoadProjectAsync(path);
}

PelkorProjectLoader CMainFrame::PelkorLoader()
{
    QPointer<CMainFrame> frame(this);
    return [frame](const CString& path) {
        if (frame && frame->m_projBar) frame->m_projBar->LoadProjectAsync(path);
    };
}

void CMainFrame::OnAbout()
{
    CDlgAbout dialog(m_ctx.oem, this);
    dialog.exec();
}

void CMainFrame::ShowLostSites()
{
    // A programmer lost meanwhile leaves the count, and every panel of its
    // site says so: the grid's, or those of the operation window open.
    if (m_statusBar) ShowConnectedCount();
    if (m_siteView) m_siteView->RefreshLinkStates();
    if (CSiteView* view = m_siteCtl ? m_siteCtl->SiteView() : nullptr) view->RefreshLinkStates();
    CDlgSiteCtl* server = nullptr;
    {
        std::lock_guard<std::mutex> l(m_serverLock);
        server = m_serverSiteCtl;
    }
    if (CSiteView* view = server ? server->SiteView() : nullptr) view->RefreshLinkStates();
}

void CMainFrame::ShowConnectedCount()
{
    // A site whose programmer is lost is not connected any more; nor is one
    // whose programmer a scan found again, until Connect (it is still a site
    // of this program, not a demo).
    int n = 0, lost = 0;
    if (m_ctx.devices) {
        for (const ShellSiteInfo& s : m_ctx.devices->GetConnectedSites()) {
            if (!s.record || !s.record->IsLinkLost()) ++n;
            else ++lost;
        }
        lost += m_ctx.devices->FoundAgainCount();
    }
    const QString text = Q(CStatusText::ConnectedText(n, lost));
    if (text == m_connectedText) return;
    m_connectedText = text;
    m_statusBar->SetPaneText(text);
    update();
}

bool CMainFrame::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e)) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        OnWinMsg(m->Message(), m->WParam(), m->LParam());
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_AUTOSCAN_CONNECT: OnAutoScanConnect(); break;
    case WM_AUTOSCAN_DONE: OnAutoScanDone(); break;
    case WM_AUTOCONNECT_DONE:
        if (wParam == 1) OnAutomaticDisconnected(int(lParam));
        else OnAutomaticConnected(int(lParam));
        break;
    case WM_COMMAND: RunMenuCommand(uint32_t(wParam), false); break;
    case WM_SERVER_REFRESH_PROJECT:
        if (m_projBar) m_projBar->RefreshProject();
        break;
    case WM_RESTART_REQUEST:
        m_restart = 1;
        m_restartTimer.start(500, this);
        break;
    case WM_MES_SN_SCAN: OnMesSNScan(wParam); break;
    case WM_SERVER_SHOW_SITECTL: ShowSiteCtlForServer(uint32_t(wParam)); break;
    case WM_SERVER_FREE_SITECTL: FreeDlgSiteCtrlForServer(); break;
    case WM_MES_OPERATOR_LOGIN: OnOperatorLogin(); break;
    case WM_SITES_LOST: ShowLostSites(); break;
    default: break;
    }
}

void CMainFrame::OnAutoScanConnect()
{
    // The scan waits on the network; it runs on a worker so that the window
    // stays live, and the worker posts back when the sites are connected.
    if (!m_ctx.devices || m_scanRunning.exchange(true)) return;
    IShellDevices* devices = m_ctx.devices;
    CPostTargetPtr mailbox = m_mailbox;
    const long restartedFrom = m_ctx.restartedFrom;
    std::thread([devices, mailbox, restartedFrom] {
        if (restartedFrom > 0) WaitForRestartedFrom(restartedFrom);
        devices->ScanAndConnectAuto();
        mailbox->Post(WM_AUTOSCAN_DONE);
    }).detach();
}

void CMainFrame::OnAutoScanDone()
{
    m_scanRunning = false;
    std::vector<ShellSiteInfo> sites = m_ctx.devices ? m_ctx.devices->GetConnectedSites() : std::vector<ShellSiteInfo>();
    if (sites.empty()) return;
    ShowConnectedCount();
    RebuildSites();
    CString manu = m_ctx.cfg ? m_ctx.cfg->GetMESManu() : CString();
    if ((manu == "Dravo" || manu == "Excel MES") && m_projBar) PostMessage(m_projBar, WM_COMMAND, ID_PROJECT_BUTTON);
}

void CMainFrame::RebuildSites()
{
    if (!m_siteView) return;
    std::vector<ShellSiteInfo> sites = m_ctx.devices ? m_ctx.devices->GetConnectedSites() : std::vector<ShellSiteInfo>();
    m_siteView->DeleteSite();
    m_siteView->CalcLayout(int(sites.size()));
    m_siteView->CreateSites(sites);
}

void CMainFrame::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_clockTimer.timerId()) {
        if (m_statusBar) m_statusBar->UpdateClock();
        ShowLostSites();
        return;
    }
    if (e->timerId() == m_restartTimer.timerId()) {
        m_restartTimer.stop();
        close();
        return;
    }
    QMainWindow::timerEvent(e);
}

void CMainFrame::OnLoadEnded()
{
    UpdateMenuStates();
    if (m_closeAfterLoad && !(m_projBar && m_projBar->IsLoading())) {
        m_closeAfterLoad = false;
        // After everyone has heard of the load's end.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (m_closed) {
        e->accept();
        return;
    }
    // The project is not reset under a running load: the close waits for
    // the load's end and runs then.
    if (m_projBar && m_projBar->IsLoading()) {
        m_closeAfterLoad = true;
        if (m_ctx.log) m_ctx.log->PrintLog(0, "A project is loading: the program closes when the load has ended");
        e->ignore();
        return;
    }
    ShutdownState state;
    state.serverRunning = m_ctx.serverRunning;
    if (m_ctx.cfg) {
        state.notifyEn = m_ctx.cfg->NotifyEn;
        state.autoEn = m_ctx.cfg->AutoEn;
        state.mesEn = m_ctx.cfg->MES.MESEn;
    }
    state.restart = m_restart;
    if (!CShutdown::Run(*this, state)) {
        // The operator stays: a later close is an ordinary one.
        m_restart = 0;
        e->ignore();
        return;
    }
    m_restart = 0;
    m_closed = true;
    e->accept();
}

// ---- Shut-down steps

void CMainFrame::ParkLogSink() { CLogMsg::ParkSink(); }

void CMainFrame::RestoreLogSink() { CLogMsg::UnparkSink(); }

void CMainFrame::FreeServerWindow()
{
    CDlgSiteCtl* old = nullptr;
    {
        std::lock_guard<std::mutex> l(m_serverLock);
        old = m_serverSiteCtl;
        m_serverSiteCtl = nullptr;
        m_serverOperation = 0;
    }
    if (!old) return;
    SendMessage(old, TMSG_CLOSEADPNOTIFY);
    delete old;
}

void CMainFrame::SettleAdapterNotify()
{
    DebugPrint("CMainFrame::OnClose-----SetAdpNotifyPass\n");
    if (m_ctx.devices) m_ctx.devices->SetAdpNotifyPass(1);
}

int CMainFrame::IsCountdownFinished() { return m_ctx.devices ? m_ctx.devices->IsCountdownFinished() : 1; }

bool CMainFrame::IsSNJobUnfinished()
{
    const ISNHost* sn = GProjInfo().SNHost();
    if (!sn) return false;
    return CShutdown::SNJobUnfinished(sn->IsSNCFileMode(), sn->GetGeneratorName(), sn->GetProgramIndex(),
                                      sn->GetEndIndex());
}

int CMainFrame::Ask(const char* text) { return ShowMessageBox(text, "MultiPylon", MB_YESNO | MB_ICONQUESTION); }

void CMainFrame::UnloadSNGenerator()
{
    if (ISNHost* sn = GProjInfo().SNHost()) sn->UnloadSNGenerator();
}

void CMainFrame::ReleaseExcelApp() { COptExcel::ReleaseExcelApp(); }

void CMainFrame::AutoSaveReport()
{
    // The adapter counters are asked for as the first step of each site's
    // release (ReleaseSites), never here: a programmer that does not answer
    // must not hold the close. A start-up scan still running keeps its
    // sites, and the report is then written here as before.
    if (m_ctx.devices && !m_scanRunning.load()) m_ctx.devices->DeferAdapterCounterReport();
    GProjInfo().AutoSaveReport(0);
}

void CMainFrame::KillTimers()
{
    m_clockTimer.stop();
    m_restartTimer.stop();
    m_mailbox->Clear();
}

void CMainFrame::CloseAutomation()
{
    if (m_ctx.devices) m_ctx.devices->CloseAutomaticLink();
}

void CMainFrame::ReleaseSites(int listKind)
{
    // The panels go on this thread before the links they show are released,
    // those of an operation window still open too: the records are let go
    // on other threads, which must find no panel left on them.
    if (listKind == 2) {
        if (m_siteView) m_siteView->DeleteSite();
        if (CSiteView* view = m_siteCtl ? m_siteCtl->SiteView() : nullptr) {
            view->StopAllSites();
            view->DeleteSite();
        }
    }
    // A start-up scan still running keeps its sites; it ends on its own.
    if (!m_ctx.devices || m_scanRunning.load()) return;
    if (!m_ctx.reaper) {
        m_ctx.devices->ReleaseAllDev(listKind);
        return;
    }
    // Every site gets its release command on a thread of its own: the window
    // closes at once, a programmer that does not answer holds only its own
    // release, and the application waits for all of them before it ends.
    for (std::function<void()>& release : m_ctx.devices->TakeReleases(listKind))
        m_ctx.reaper->Retire(nullptr, std::move(release));
}

void CMainFrame::ResetProject()
{
    // A released site's job may still read the project on the reaper: the
    // reset waits for it there, under the project's lock, and the window
    // does not.
    auto reset = [] {
        CProjInfo& project = GProjInfo();
        std::lock_guard<CProjUseLock> use(project.m_useLock);
        project.Reset();
        project.ClearPathVars();
    };
    if (m_ctx.reaper) m_ctx.reaper->Retire(nullptr, std::move(reset));
    else reset();
}

void CMainFrame::RestorePowerSettings() { HoldPowerSettings(1); }

void CMainFrame::Restart()
{
    // A new process of this program, without arguments; it waits for this
    // one to end before it opens the programmers this one holds.
    QProcess process;
    process.setProgram(m_restartProgram);
    process.setArguments({});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MP_RESTARTED_FROM", QString::number(::getpid()));
    process.setProcessEnvironment(env);
    process.startDetached();
}
