// The single main window: tool bar, project bar, site grid, run log and
// status bar, the clock, the Automatic menu, and the window messages other
// threads and subsystems post to the shell. Workers never touch it: they
// post, and the frame updates itself on the GUI thread.
#pragma once

#include "CCommandTable.h"
#include "ShellContext.h"
#include "ui/ShellMsg.h"

#include <QBasicTimer>
#include <QMainWindow>

#include <atomic>
#include <mutex>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class CMultiPylonView;
class CProgStatusBar;
class CProjInfoBar;
class CSiteView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(ShellContext& ctx, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creation as the framework does it: title, bars, view, timers, menus.
    // 0, or -1 when a bar cannot be created.
    int OnCreate();

    int ShowAutomaticMenu(int show);
    int HoldPowerSettings(int restore);
    void ShowConnectedCount();
    int BuildCommandBar();

    static CString GetCustomTitle();
    static void SetAppTitle(const CString& title);
    static CString GetAppTitle();
    // Position of the first top-level item whose text is exactly the text; -1 when none.
    static int FindMenuItem(QMenuBar* menu, const QString& text);

    CProgStatusBar* StatusBar() const { return m_statusBar; }
    CMultiPylonView* View() const { return m_view; }
    CSiteView* SiteView() const { return m_siteView; }
    CProjInfoBar* ProjectBar() const { return m_projBar; }
    QToolBar* ToolBar() const { return m_toolBar; }
    QMenu* DeviceMenu() const { return m_deviceMenu; }
    const std::vector<CommandState>& CommandEnableTable() const { return m_cmdEnable; }
    bool IsScanRunning() const { return m_scanRunning.load(); }
    int RestartFlag() const { return m_restart; }

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam);
    void OnAutoScanConnect();
    void OnAutoScanDone();
    void RebuildSites();
    void BuildMenus();
    void OnCommandButton(uint32_t id);
    void OnAbout();
    QString AutomaticMenuText() const;

    ShellContext& m_ctx;
    int m_restart = 0;
    CProgStatusBar* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_projBarHost = nullptr;
    CProjInfoBar* m_projBar = nullptr;
    CSiteView* m_siteView = nullptr;
    CMultiPylonView* m_view = nullptr;
    std::vector<CommandState> m_cmdEnable;
    uint32_t m_savedPower[3] = {0, 0, 0};
    QMenu* m_deviceMenu = nullptr;
    QAction* m_automaticMenu = nullptr;   // the pop-up while it is hidden
    int m_automaticPos = 0;
    bool m_automaticHidden = false;
    QWidget* m_serverSiteCtl = nullptr;
    uint32_t m_serverOperation = 0;
    std::mutex m_serverLock;
    QBasicTimer m_clockTimer;
    QBasicTimer m_restartTimer;
    CPostTargetPtr m_mailbox;
    std::atomic<bool> m_scanRunning{false};
    bool m_created = false;
};
