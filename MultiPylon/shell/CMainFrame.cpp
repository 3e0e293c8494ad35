#include "CMainFrame.h"

#include "common/platform/AppDir.h"
#include "site/ui/CDlgSite.h"
#include "CFrameTitle.h"
#include "CLogView.h"
#include "common/CMultiCfg.h"
#include "CMultiPylonView.h"
#include "COEMBase.h"
#include "CProgStatusBar.h"
#include "project/CProjInfo.h"
#include "CProjInfoBar.h"
#include "site/ui/CSiteView.h"
#include "ui/CStatusText.h"
#include "site/ui/IShellDevices.h"
#include "ShellIcons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QSplitter>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>

#include <mutex>
#include <thread>

namespace {
std::mutex g_titleLock;
CString g_appTitle;
} // namespace

CMainFrame::CMainFrame(ShellContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName("CMainFrame");
    m_mailbox = std::make_shared<CPostTarget>(this);
    // The title as the window is created: brand title, custom part, build.
    CString build = m_ctx.oem ? m_ctx.oem->GetBuildVersion() : CString();
    CString versionTitle = m_ctx.oem ? m_ctx.oem->GetVersionTitle() : CString();
    CString title = CFrameTitle::Make(versionTitle, GetCustomTitle(), build);
    SetAppTitle(title);
    setWindowTitle(QString::fromUtf8(title.GetString()));
    if (m_ctx.serverRunning)
        setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

CMainFrame::~CMainFrame()
{
    m_mailbox->Clear();
    if (m_view && CLogMsg::GetSink() == static_cast<CBaseView*>(m_view->LogList())) CLogMsg::SetSink(nullptr);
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

int CMainFrame::HoldPowerSettings(int restore)
{
    // The desktop's idle and screen-saver time-outs belong to the session
    // here; nothing is changed, so nothing needs restoring.
    if (!restore) m_savedPower[0] = m_savedPower[1] = m_savedPower[2] = 0;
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
    m_toolBar->setIconSize(QSize(54, 32));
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
    m_projBar = new CProjInfoBar(m_projBarHost);
    m_projBarHost->addWidget(m_projBar);
    addToolBar(Qt::TopToolBarArea, m_projBarHost);

    // The site grid over the run log.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName("MainSplitter");
    m_siteView = new CSiteView(split);
    if (m_ctx.oem) m_siteView->SetBrandName(QString::fromUtf8(m_ctx.oem->GetBrandName().GetString()));
    m_view = new CMultiPylonView(m_ctx, split);
    split->addWidget(m_siteView);
    split->addWidget(m_view);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);
    m_siteView->CreateSites({});

    m_clockTimer.start(1000, this);
    ShowAutomaticMenu(m_ctx.cfg && m_ctx.cfg->AutoEn != 0);

    if (m_ctx.cfg && m_ctx.cfg->MES.MESEn != 0) {
        CString manu = m_ctx.cfg->GetMESManu();
        // The MES links join the program with the automation work; say so
        // rather than pretend they started.
        if (manu == "Dravo" || manu == "Excel MES" || manu == "Pelkor")
            DebugPrint("MES %s is not available in this build\n", manu.GetString());
    }
    m_created = true;
    m_view->OnInitialUpdate(this);
    return 0;
}

void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    m_deviceMenu = bar->addMenu("Device");

    QMenu* project = bar->addMenu("Project");
    // Of the project items only "Open Project..." stays; it presses the
    // project bar's Project button, which the project loading brings.
    QAction* open = project->addAction("Open Project...");
    open->setEnabled(false);

    QMenu* utilities = bar->addMenu("Utilities");
    for (const char* text : {"Factory Mode Unprotect...", "Serial Number...", "Firmware Update...", "Reporter...",
                             "Adapter Information...", "Adapter Counter...", "Restart Software", "SN Setting",
                             "SDCard Test"})
        utilities->addAction(text)->setEnabled(false);

    QMenu* sites = bar->addMenu("Sites");
    QAction* manager = sites->addAction("Manager...");
    manager->setEnabled(bool(m_ctx.openSiteManager));
    connect(manager, &QAction::triggered, this, [this] { SendMessage(this, WM_COMMAND, ID_SITE_MANAGER); });
    QAction* filter = sites->addAction("Log Filter...");
    connect(filter, &QAction::triggered, this, [this] { m_view->OnLogFilter(); });

    QAction* settings = bar->addAction("Settings");
    settings->setEnabled(false);

    QMenu* automatic = bar->addMenu(AutomaticMenuText());
    automatic->addAction("Connect")->setEnabled(false);
    automatic->addAction("Disconnect")->setEnabled(false);

    QMenu* help = bar->addMenu("Help");
    QAction* about = help->addAction("About PylonGang...");
    connect(about, &QAction::triggered, this, [this] { OnAbout(); });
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
    int r = CCommandTable::GetCommandStates(GProjInfo().IsLoaded(), states, CCommandTable::kMaxStates);
    if (r != 1) return r;
    m_toolBar->clear();
    m_deviceMenu->clear();
    std::vector<CommandState> added;
    for (const CommandState& s : states) {
        const CommandRow* row = CCommandTable::FindById(s.first);
        if (!row) continue;
        if (s.first == 0) {
            m_toolBar->addSeparator();
            m_deviceMenu->addSeparator();
        } else {
            QIcon icon = ToolbarIcon(m_ctx.oem, row->bitmapId, 54, 32);
            QAction* a = m_toolBar->addAction(icon, row->shortName);
            a->setData(s.first);
            a->setEnabled(s.second != 0);
            a->setObjectName(QString::number(s.first));
            connect(a, &QAction::triggered, this, [this, id = s.first] { OnCommandButton(id); });
            QAction* m = m_deviceMenu->addAction(row->menuText);
            m->setEnabled(s.second != 0);
            connect(m, &QAction::triggered, this, [this, id = s.first] { OnCommandButton(id); });
        }
        added.push_back(s);
    }
    m_cmdEnable = added;
    return 1;
}

void CMainFrame::OnCommandButton(uint32_t id)
{
    const CommandRow* row = CCommandTable::FindById(id);
    if (!row) {
        GProjInfo().PrintLog(0, "Click Cmd=0x%x,Unknow", id);
        return;
    }
    // No operation window in this build: the command is logged.
    GProjInfo().PrintLog(0, "%s is not available in this build", row->shortName);
}

void CMainFrame::OnAbout()
{
    AboutInfo info;
    if (m_ctx.oem) m_ctx.oem->GetAboutInfo(&info);
    QMessageBox::about(this, "About",
                       QString("%1\n\n%2\n%3\n%4")
                           .arg(QString::fromUtf8(info.versionTitle.GetString()), QString::fromUtf8(info.webSite.GetString()),
                                QString::fromUtf8(info.supportMail.GetString()), QString::fromUtf8(info.address.GetString())));
}

void CMainFrame::ShowConnectedCount()
{
    int n = m_ctx.devices ? int(m_ctx.devices->GetConnectedSites().size()) : 0;
    m_statusBar->SetPaneText(QString::fromUtf8(CStatusText::ConnectedText(n).GetString()));
    update();
}

bool CMainFrame::event(QEvent* e)
{
    if (e->type() == CWinMsgEvent::EventType()) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        OnWinMsg(m->Message(), m->WParam(), m->LParam());
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::OnWinMsg(UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (message) {
    case WM_AUTOSCAN_CONNECT: OnAutoScanConnect(); break;
    case WM_AUTOSCAN_DONE: OnAutoScanDone(); break;
    case WM_COMMAND:
        if (wParam == ID_SITE_MANAGER && m_ctx.openSiteManager) {
            m_ctx.openSiteManager();
            ShowConnectedCount();
            RebuildSites();
        }
        break;
    case WM_SERVER_REFRESH_PROJECT:
        if (m_projBar) m_projBar->RefreshProject();
        break;
    case WM_RESTART_REQUEST:
        m_restart = 1;
        m_restartTimer.start(500, this);
        break;
    case WM_SERVER_SHOW_SITECTL:
    case WM_SERVER_FREE_SITECTL:
    case WM_MES_OPERATOR_LOGIN:
    case WM_MES_SN_SCAN:
        // No server operation or MES window in this build: logged only.
        DebugPrint("CMainFrame: message 0x%X not handled in this build\n", message);
        break;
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
    std::thread([devices, mailbox] {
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
        return;
    }
    if (e->timerId() == m_restartTimer.timerId()) {
        m_restartTimer.stop();
        close();
        return;
    }
    QMainWindow::timerEvent(e);
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    // From here no line reaches the list; they still go to the run log file.
    CLogMsg::ParkSink();
    m_clockTimer.stop();
    m_restartTimer.stop();
    m_mailbox->Clear();
    if (m_siteView) m_siteView->DeleteSite();
    if (m_ctx.devices && !m_scanRunning.load()) m_ctx.devices->ReleaseAllDev();
    HoldPowerSettings(1);
    if (m_restart == 1) {
        m_restart = 0;
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    }
    e->accept();
}
