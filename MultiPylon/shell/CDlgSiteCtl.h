// The operation window: one operation (Program, Verify, Erase, Blank Check,
// Read, Secure or Illegal Check) on every connected site at once. It holds
// its own site view with a panel per connected site, shows the loaded
// project, the all-sites pass/fail/total of its operation and the
// operation's countdown, and gives the counter reset, the countdown setting,
// the run status and the reporter. When it opens, its worker sets the
// connected sites up with the project (not in server mode) and then runs the
// adapter-counter check.
//
// Threads. The window lives on the GUI thread; the panels post
// TMSG_UPDATESTATISTIC to it. The worker runs the site set-up and the check;
// the check's notification is shown by a blocking call to the GUI thread,
// while every job waits for the check to end.
#pragma once

#include "common/CLogMsg.h"
#include "common/CWorkThread.h"
#include "common/platform/CString.h"
#include "common/platform/WinMsg.h"
#include "site/CAdapterNotify.h"
#include "ui/ShellMsg.h"
#include "ui/CDialog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDevMng;
class CDlgNotifyInfo;
class CDlgRunStatus;
class CSiteView;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
struct ShellContext;

// Thread message to the worker: set the sites up, then check the adapters.
constexpr UINT TMSG_INITSITES = 0x514;
// Window message: run the adapter check on this thread (TMSG_CLOSEADPNOTIFY,
// closing the notification, is the shell's, in ui/ShellMsg.h).
constexpr UINT TMSG_CHECKADPCOUNTER = 0x537;

class CDlgSiteCtl : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    // Menu ids of the setting button's menu and of the sequence menu.
    static constexpr uint32_t ID_RESET_COUNTER = 32805;
    static constexpr uint32_t ID_SET_COUNTDOWN = 32807;
    static constexpr uint32_t ID_SN_CONFIG = 32815;
    static constexpr uint32_t ID_REPORTER = 32831;
    static constexpr uint32_t kSequenceIdBase = 60000;
    static constexpr int kStepBitmap = 164;
    static constexpr int kLastStepBitmap = 166;

    static constexpr const char* kBusySiteManager = "Sorry, Can't do site manage when the site is working";
    static constexpr const char* kBusyExit = "Sorry, Can't exit when the site is working";
    static constexpr const char* kBusySetting = "Sorry, Can't do setting when the site is working";
    static constexpr const char* kBusyReporter = "Sorry, Can't show reporter when the site is working";
    static constexpr const char* kCountdownDone = "Countdown remain zero, Work completed";

    CDlgSiteCtl(uint32_t operation, CDevMng& manager, ShellContext& ctx, QWidget* parent = nullptr);
    ~CDlgSiteCtl() override;

    // What OnInitDialog does: project information, the site view and its
    // panels, the MES button, the countdown, the run-status window, and the
    // worker started with TMSG_INITSITES.
    void Init();

    void UpdateProjectInfo();
    // 1 when the sequence has steps (the menu rebuilt), else 0.
    int BuildSequenceMenu();
    void Relayout();
    void RecreateSites();
    void UpdateSummary(uint32_t operation, LPARAM log);
    void ShowCountdown();
    // The work-order break point of the operation's countdown, while [MES]
    // MESBkEn keeps it: 0, or the MES record's error (logged).
    int SaveMesBreakpoint();
    int LoadCountdownFromMes();
    // The adapter-counter check; 0.
    int CheckAdapterCounters();
    // Exit: refused while a panel works; true when the window ends.
    bool OnExit();
    // A command of the setting menu by its id.
    void OnMenuCommand(uint32_t id);
    void OnShowStatus();
    void OnSiteManager();
    void OnMes();
    // Closes the adapter notification when it is shown.
    void CloseAdpNotify();
    // The window is closed: its initialisation worker ends (or goes to the
    // job reaper) first, then its panels go. The worker reaches the panels
    // through the programmers' records, so with the reaper letting a panel
    // go only after what was handed over before it, no panel goes under it.
    void ReleaseSites();

    uint32_t Operation() const { return m_operation; }
    CSiteView* SiteView() const { return m_view; }
    CDlgRunStatus* RunStatus() const { return m_runStatus; }
    CDlgNotifyInfo* Notification() const { return m_notify; }
    QMenu* SequenceMenu() const { return m_sequenceMenu; }
    QMenu* SettingMenu() const { return m_settingMenu; }
    QString FieldText(int controlId) const;
    QPushButton* Button(int controlId) const;
    const std::vector<CString>& Sequence() const { return m_sequence; }
    int RunStatusShown() const { return m_runStatusShow; }
    // The worker is setting the sites up or checking the adapters.
    bool IsWorkerBusy() const;
    const CAdapterNotify& AdapterCheck() const;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void reject() override;

private:
    static int WorkerProc(const MSG& msg, void* context);
    struct SiteInit;
    static int CheckAdapterCounters(SiteInit& init);
    void OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam);
    void PlaceMesButton();
    void SetField(int controlId, const QString& text);
    // Ends the worker: one still busy goes to the job reaper when there is
    // one; otherwise the window waits, serving this thread, until it is idle.
    void StopWorker();
    bool m_workerStopped = false;
    bool Busy(const char* refusal);
    // WM_CLOSE from a site's job (the MES chose another project): the
    // window goes the way of Exit once no panel runs a job, looking again
    // every kCloseRetryMs while one does.
    void CloseWhenIdle();
    static constexpr int kCloseRetryMs = 50;
    bool m_closePending = false;

    uint32_t m_operation;
    CDevMng& m_mng;
    ShellContext& m_ctx;
    CSiteView* m_view = nullptr;
    CDlgRunStatus* m_runStatus = nullptr;
    CDlgNotifyInfo* m_notify = nullptr;
    int m_runStatusShow = 0;
    QGroupBox* m_group = nullptr;
    QToolButton* m_sequenceButton = nullptr;
    QToolButton* m_settingButton = nullptr;
    QMenu* m_sequenceMenu = nullptr;
    QMenu* m_settingMenu = nullptr;
    std::vector<CString> m_sequence;
    int32_t m_pass = 0, m_fail = 0, m_total = 0;
    std::mutex m_summaryLock;
    // The site initialisation and the adapter check run on a worker that
    // may outlive the window (shared with the job reaper when the window
    // closes while the worker still waits for a programmer).
    std::shared_ptr<SiteInit> m_init;
    std::atomic<bool> m_closing{false};
};
