// One site's row in the firmware update and SD card test dialogs: tick box,
// the site's name, a progress bar and a state text, and one worker thread.
// While the panel lives it stands in the site record as the site's panel, so
// the link's progress reports reach its bar.
#pragma once

#include "devlink/CDlgSiteBase.h"
#include "common/CWorkThread.h"

#include <QWidget>

#include <atomic>
#include <mutex>

struct SITEINFO;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class CDlgSitePanel : public QWidget, public CDlgSiteBase {
    Q_OBJECT
public:
    CDlgSitePanel(SITEINFO* site, QWidget* parent);
    // Stops the worker, then gives the record its earlier panel back.
    ~CDlgSitePanel() override;

    void Print(int, const char*, ...) override __attribute__((format(printf, 3, 4))) {}
    // The bar goes to current * 100 / total; a total of 0 shows nothing done.
    void SetProgress(uint32_t current, uint32_t total) override;
    int32_t SetSktResult(const uint32_t*, uint32_t) override { return 0; }
    void EnableOperation(int) override {}
    void PostAdpEnable(uint32_t) override {}
    void UpdateAdapter(uint32_t*, SITEINFO*) override {}
    void EnableAutoWorker(int) override {}

    SITEINFO* Site() const { return m_site.load(); }
    bool IsSelected() const;
    void SetSelected(bool on);
    bool IsFinished() const { return m_finished.load(); }
    CString SiteSN() const;
    CString SiteModel() const;
    CString SiteFwDate() const;
    // The state ("RUNNING", "PASS", "FAIL"), set from any thread; the panel
    // shows it in the program's language, State() gives it as it was set.
    void ShowState(const QString& text);
    QString State() const { return m_shownState; }
    int ProgressValue() const;

protected:
    bool event(QEvent* e) override;
    // Posts message to the worker with handler and this panel as context;
    // 0, or -1 when the worker does not start (the panel stays finished).
    int StartWorker(UINT message, WorkThreadHandler handler);
    // The site after a successful update: the record is released. Called
    // on the worker while the dialog may read the site.
    void ForgetSite() { m_site = nullptr; }

    std::atomic<bool> m_finished{true};
    CWorkThread m_worker;

private:
    // Shows the newest progress and state a worker has left.
    void OnProgress();
    void OnState();

    std::atomic<SITEINFO*> m_site;
    CDlgSiteBase* m_previousPanel = nullptr;
    QCheckBox* m_check;
    QLabel* m_label;
    QProgressBar* m_bar;
    QLineEdit* m_state;
    // Workers leave the newest value here and post one update at a time.
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_progressPosted{false};
    std::mutex m_stateLock;
    QString m_stateText;
    bool m_statePosted = false;
    QString m_shownState;   // GUI thread
};
