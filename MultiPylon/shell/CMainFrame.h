// The single main window: tool bar, project bar, site grid, run log and
// status bar, the clock, the menus with their commands, the Automatic menu,
// and the window messages other threads and subsystems post to the shell.
// Workers never touch it: they post (or, for a question of the project
// load, wait on a blocking call the GUI thread serves), and the frame
// updates itself on the GUI thread.
#pragma once

#include "CCommandTable.h"
#include "CProjToolBar.h"
#include "CPowerHold.h"
#include "CShutdown.h"
#include "ShellContext.h"
#include "site/ui/CSitePanelPorts.h"
#include "ui/ShellMsg.h"

#include <QBasicTimer>
#include <QMainWindow>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class CMultiPylonView;
class CProgStatusBar;
class CProjInfoBar;
class CSiteView;
class CDlgSiteCtl;
class CDlgGlobalPlatform;

class CMainFrame : public QMainWindow, private IShutdownSteps {
    Q_OBJECT
public:
    static constexpr const char* kRestartQuestion = "Do you want to restart the software?";
    static constexpr const char* kFactoryPasswordError = "Sorry, Factory mode unprotected password error";
    static constexpr const char* kNoSiteConnected = "No Programmer Had Been Connected, Please Connected First";

    explicit CMainFrame(ShellContext& ctx, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creation as the framework does it: title, bars, view, timers, menus.
    // 0, or -1 when a bar cannot be created.
    int OnCreate();

    int ShowAutomaticMenu(int show);
    int HoldPowerSettings(int restore);
    void ShowConnectedCount();
    // The connected count and the panels of every site grid shown anew
    // from what the links know (a site whose programmer was lost).
    void ShowLostSites();
    // The tool bar's command buttons and the Device menu for the loaded
    // project; the command states' result when they fail, else 1.
    int BuildCommandBar();
    // Runs one row of the command table: 0, or -3 for an index it does not know.
    int ExecCmd(const CommandRow& row);
    // A device command by its id; false when ExecCmd gave a positive result.
    bool OnCommandButton(uint32_t id);
    // Any command of the main menu by its id (what the menu item does).
    void RunMenuCommand(uint32_t id, bool fromMenu = true);
    // The items whose state follows the project and the settings: factory
    // mode (a project with a factory-mode record), PC Device Manager (a
    // command is set), the project commands.
    void UpdateMenuStates();

    static CString GetCustomTitle();
    static void SetAppTitle(const CString& title);
    static CString GetAppTitle();
    // Position of the first top-level item whose text is exactly the text; -1 when none.
    static int FindMenuItem(QMenuBar* menu, const QString& text);
    // The command line of [Utilities] PCDeviceManager in MultiCfg.ini, split
    // into program and arguments; empty when none is set.
    static QStringList PCDeviceManagerCommand();

    CProgStatusBar* StatusBar() const { return m_statusBar; }
    CMultiPylonView* View() const { return m_view; }
    CSiteView* SiteView() const { return m_siteView; }
    // The hidden host of the PLC control; none before the first Automatic Connect.
    CDlgGlobalPlatform* GlobalPlatform() const { return m_globalPlatform; }
    // The operation window while one is open (none otherwise), and the
    // server-mode one the remote-control server shows.
    CDlgSiteCtl* OperationWindow() const { return m_siteCtl; }
    CDlgSiteCtl* ServerOperationWindow() const { return m_serverSiteCtl; }
    // Server mode: shows the operation window of the operation, replacing
    // one of another operation; and frees it.
    void ShowSiteCtlForServer(uint32_t operation);
    void FreeDlgSiteCtrlForServer();
    CProjInfoBar* ProjectBar() const { return m_projBar; }
    QToolBar* ToolBar() const { return m_toolBar; }
    QMenu* DeviceMenu() const { return m_deviceMenu; }
    // The menu item of a command id (null when the menu has none).
    QAction* MenuAction(uint32_t id) const;
    const std::vector<CommandState>& CommandEnableTable() const { return m_cmdBar.EnableTable(); }
    bool IsScanRunning() const { return m_scanRunning.load(); }
    // Automatic > Connect is opening the link (its result not shown yet).
    bool IsAutomaticConnecting() const { return m_autoConnecting; }
    int RestartFlag() const { return m_restart; }
    // The program a restart starts (the program's own path by default).
    void SetRestartProgram(const QString& program) { m_restartProgram = program; }
    // A close asked for while a project loads: it runs when the load ends.
    bool IsClosePending() const { return m_closeAfterLoad; }

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam);
    void OnAutoScanConnect();
    void OnAutoScanDone();
    void RebuildSites();
    // What the site panels' jobs hand a project the Pelkor MES chose for
    // the next product: the project bar loads it in the background.
    PelkorProjectLoader PelkorLoader();
    void BuildMenus();
    void NotAvailable(const char* item);
    // The Device Information dialog of the loaded project, modal; 0.
    int ShowDeviceInfo();
    // The buffer library's editor on the project's data buffer.
    void OnBufferEditor();
    // The option dialog host (OptionPane), modal; its result is dropped.
    void OnProjectOption();
    // DrvShared's chip configuration container, modal, its result dropped:
    // with chip selection (Project > Config) on a blank configuration space
    // for a chip typed in it, otherwise on the loaded project's.
    void OnChipConfig(bool chipSelection);
    // The operation window for all connected sites with the operation.
    void RunOperation(uint32_t operation, const CommandRow& row);
    void OnProjectCommand(uint32_t id);
    // Menu Automatic > Connect: the configured automation link, opened on a
    // worker; OnAutomaticConnected shows its result.
    void OnAutomaticConnect();
    void OnAutomaticConnected(int result);
    // Automatic > Connect and Disconnect are off while a connect runs.
    void ShowAutomaticBusy();
    // Menu Automatic > Disconnect: closes the link and lets its sites go;
    // OnAutomaticDisconnected shows the close's result.
    void OnAutomaticDisconnect();
    void OnAutomaticDisconnected(int result);
    // Creates the hidden PLC control host once and hands its control to
    // the device manager.
    void PlacePlcControl();
    void OnFactoryMode();
    void OnSettings();
    void OnRestart();
    void OnPCDeviceManager();
    void OnAdapterCounter();
    void OnAdapterInfo();
    void OnSiteManager(bool fromMenu);
    // Runs a modal dialog that may connect or release sites (site manager,
    // firmware update), then shows the connected sites anew.
    void RunSitesDialog(const std::function<void()>& open);
    void OnOperatorLogin();
    void OnMesSNScan(WPARAM site);
    void OnAbout();
    void OnLoadEnded();
    QString AutomaticMenuText() const;

    // The shut-down's steps (the order is CShutdown's).
    void ParkLogSink() override;
    void RestoreLogSink() override;
    void FreeServerWindow() override;
    void SettleAdapterNotify() override;
    int IsCountdownFinished() override;
    bool IsSNJobUnfinished() override;
    int Ask(const char* text) override;
    void UnloadSNGenerator() override;
    void ReleaseExcelApp() override;
    void AutoSaveReport() override;
    void KillTimers() override;
    void CloseAutomation() override;
    void ReleaseSites(int listKind) override;
    void ResetProject() override;
    void RestorePowerSettings() override;
    void Restart() override;

    QString m_connectedText;   // what the status bar shows of the connected sites
    ShellContext& m_ctx;
    int m_restart = 0;
    CProgStatusBar* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_projBarHost = nullptr;
    CProjInfoBar* m_projBar = nullptr;
    CProjToolBar m_cmdBar;
    CSiteView* m_siteView = nullptr;
    CMultiPylonView* m_view = nullptr;
    // The desktop's sleep and screen-saver holds, taken at creation and
    // given back at shut-down; the line saying what could not be held waits
    // for the run log.
    CPowerHold m_power;
    QString m_powerNote;
    QMenu* m_deviceMenu = nullptr;
    std::map<uint32_t, QAction*> m_menuActions;
    QAction* m_automaticMenu = nullptr;   // the pop-up while it is hidden
    int m_automaticPos = 0;
    bool m_automaticHidden = false;
    CDlgSiteCtl* m_siteCtl = nullptr;
    CDlgGlobalPlatform* m_globalPlatform = nullptr;   // child of the frame
    CDlgSiteCtl* m_serverSiteCtl = nullptr;
    uint32_t m_serverOperation = 0;
    std::mutex m_serverLock;
    QBasicTimer m_clockTimer;
    QBasicTimer m_restartTimer;
    CPostTargetPtr m_mailbox;
    int m_lostListener = 0;   // the devices' listener of lost sites; 0 none
    std::atomic<bool> m_scanRunning{false};
    bool m_autoConnecting = false;   // GUI thread only
    bool m_autoDisconnecting = false;  // the link's close runs; GUI thread only
    bool m_autoRebuild = false;        // the connect took the panels down; GUI thread only
    bool m_created = false;
    bool m_snDialogHook = false;   // this frame answers the project's serial-number dialog
    bool m_closeAfterLoad = false;
    bool m_closed = false;
    QString m_restartProgram;
};
