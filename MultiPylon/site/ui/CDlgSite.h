// The panel of one connected site in the site grid: the site's serial number
// and alias, its socket indicators and adapter check boxes, the pass/fail
// statistics of the panel's operation, a progress bar and a coloured status
// line, the Start button and the Setting button with the site menu. The
// panel drives the site's jobs through its CSiteJob (the job worker and the
// evaluation of the results) and shows what the job and the programmer link
// tell it.
//
// Threads. The programmer link and the job worker reach the panel through
// CDlgSiteBase (ISiteJobHost) on their own threads: those calls only post to
// the panel's window (window messages as queued events); everything that
// touches a control runs on the GUI thread.
#pragma once

#include "devlink/SITEINFO.h"
#include "site/CSiteJob.h"
#include "site/ISiteJobHost.h"
#include "CSiteGrid.h"
#include "CSitePanelCore.h"
#include "CSitePanelPorts.h"
#include "IShellDevices.h"
#include "ui/ShellMsg.h"
#include "common/ReturnCodes.h"

#include <QBasicTimer>
#include <QGroupBox>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class CStatusLine;
class CTextProgress;
class CJobReaper;

class CDlgSite : public QGroupBox, public ISiteJobHost {
    Q_OBJECT
public:
    // The panel's size in the grid.
    static constexpr int kWidth = 262;
    static constexpr int kHeight = 300;

    explicit CDlgSite(QWidget* parent = nullptr);
    ~CDlgSite() override;

    // ---- CDlgSiteBase and the job's host, from any thread: the panel's core
    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetProgress(uint32_t current, uint32_t total) override { m_core->SetProgress(current, total); }
    int32_t SetSktResult(const uint32_t* words, uint32_t n) override { return m_core->SetSktResult(words, n); }
    void EnableOperation(int enable) override { m_core->EnableOperation(enable); }
    void PostAdpEnable(uint32_t mask) override { m_core->PostAdpEnable(mask); }
    void UpdateAdapter(uint32_t* enable, SITEINFO* site) override { m_core->UpdateAdapter(enable, site); }
    // The automatic-start worker of the panel's job (automatic mode only).
    void EnableAutoWorker(int start) override { m_core->EnableAutoWorker(start); }
    int32_t StartICDetect() override { return m_core->StartICDetect(); }
    int32_t TriggerAutoStart() override { return m_core->TriggerAutoStart(); }
    bool StartAllowed() const override { return m_core->StartAllowed(); }
    int32_t PrepareSNScan(uint32_t operation) override { return m_core->PrepareSNScan(operation); }
    bool PostToPanel(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return m_core->PostToPanel(message, wParam, lParam);
    }
    void ShowAdapterArea(int editable) override { m_core->ShowAdapterArea(editable); }
    void LinkLost() override { m_core->LinkLost(); }
    void ReleasePanel() override {}
    // What the site record's panel pointer names: the core, which the
    // programmer link may still reach after the window has gone.
    CDlgSiteBase* Host() const { return m_core.get(); }
    // Where the panel's workers end when it goes while they still wait for
    // the programmer; none: the panel waits for them itself. Not owned.
    void SetReaper(CJobReaper* reaper) { m_reaper = reaper; }
    void SendServerJobMsg(uint32_t message, uint32_t operation, int32_t result) override
    {
        m_core->SendServerJobMsg(message, operation, result);
    }

    // ---- GUI thread
    void SetIndex(int index) { m_index = index; }
    int Index() const { return m_index; }
    void SetRect(const GridRect& rect) { m_rect = rect; }
    const GridRect& Rect() const { return m_rect; }
    // The site the panel shows; its record's panel pointer is the creator's to set.
    void SetSiteInfo(const ShellSiteInfo& site) { m_core->SetSite(site); }
    const ShellSiteInfo& SiteInfo() const { return m_core->Site(); }
    // The operation of the window that holds the panel, and that window
    // (TMSG_UPDATESTATISTIC goes to it; none: not sent).
    void SetOperation(uint32_t code, QWidget* operationWindow);
    uint32_t Operation() const { return m_job.Operation(); }
    CSiteJob& Job() { return m_job; }
    // The partners the panel gives its job (the Pelkor MES steps).
    CSitePanelPorts& Ports() { return m_core->Ports(); }
    // Where a project the Pelkor MES chose for the next product is loaded.
    void SetPelkorProjectLoader(PelkorProjectLoader loader) { Ports().SetProjectLoader(std::move(loader)); }

    // Binds the panel to its site: texts, adapter area, socket colours,
    // statistics, automatic starts on. 1.
    int RefreshSiteInfo();
    // The counters of the current operation back to 0 (menu "Reset Counter").
    void ResetCounter();
    // The statistics of the site's current operation shown again.
    void RefreshStatistics();
    // The Start button: starts one job of the panel's operation.
    void OnStart();
    // A command of the site menu by its id.
    void OnMenuCommand(UINT id);
    bool IsStartEnabled() const;
    // The site's programmer is lost (its link detached or closed): the panel
    // says so until the site is connected again.
    bool IsLinkLostShown() const { return m_lostShown; }
    // The lost state of the site's link shown anew.
    void RefreshLinkState();

    // What the panel shows, for the windows around it and the tests.
    QColor IndicatorColor(int socket) const;
    bool IsIndicatorVisible(int socket) const;
    QString StatusText() const;
    QColor StatusColor() const;
    QString FieldText(int controlId) const;
    bool IsAdapterChecked(int socket) const;
    bool IsAdapterEditable(int socket) const;
    QString AdapterMenuText() const;
    uint32_t SingleSocketResult() const { return m_singleResult; }
    CTextProgress* Progress() const { return m_progress; }
    QMenu* SiteMenu() const { return m_menu; }

    // Ctrl+Q: TestLoop off for the site.
    void DisableTestLoop();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam);
    // The site's own words: only while no job writes them.
    void ShowSocketResults();
    void ShowSocketResults(const uint32_t* words);
    void ShowStatistics();
    void ApplyAdapterArea(int editable);
    void OnAdapterCheck();
    void JobEvaluated(LPARAM lParam);
    // The finished job's sockets at a glance on the progress bar: "FAIL" in
    // red when every socket that ran failed (the status line turns red too),
    // "<n> FAIL" in amber when some did; nothing when all passed.
    void ShowJobVerdict(const uint32_t* words);
    void ApplyStatusColor();
    void ApplyEnable();

    int m_index = 0;
    GridRect m_rect;
    QWidget* m_operationWindow = nullptr;
    // Set while the panel closes: messages still queued only free their texts.
    bool m_closing = false;
    // The job's wish for the buttons while its results are still evaluated.
    bool m_enableWanted = true;
    bool m_lostShown = false;
    uint32_t m_singleResult = 0;
    bool m_singleSwap = false;
    QBasicTimer m_pollTimer;
    LPARAM m_pollLParam = 0;
    CJobReaper* m_reaper = nullptr;

    QLineEdit* m_sn;
    QLineEdit* m_alias;
    QLabel* m_indicators[8];
    QCheckBox* m_checks[8];
    QLineEdit* m_passEdit;
    QLineEdit* m_failEdit;
    QLineEdit* m_totalEdit;
    QLineEdit* m_yieldEdit;
    QLineEdit* m_failRateEdit;
    QLineEdit* m_timeEdit;
    CStatusLine* m_status;
    CTextProgress* m_progress;
    QPushButton* m_start;
    QToolButton* m_setting;
    QMenu* m_menu;

    // The workers' side of the panel, shared with the reaper when the panel
    // goes before its workers have ended.
    std::shared_ptr<CSitePanelCore> m_core;
    CSiteJob& m_job;
};

// The placeholder that fills the last row of the grid.
class CDlgEmptySite : public QFrame {
    Q_OBJECT
public:
    CDlgEmptySite(const QString& brandName, QWidget* parent = nullptr);
};
