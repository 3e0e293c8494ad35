// The panel of one connected site in the site grid. This is the panel's
// frame: the site's name, serial number, model and address, its progress and
// its Start button; the site operations fill in the job behind it.
#pragma once

#include "devlink/CDlgSiteBase.h"
#include "CSiteGrid.h"
#include "IShellDevices.h"
#include "ui/ShellMsg.h"

#include <QGroupBox>

#include <atomic>

class QLabel;
class QPushButton;
class CTextProgress;

// The programmer link reaches the panel through CDlgSiteBase on the worker
// that runs the command: those calls only post to the panel's window.
class CDlgSite : public QGroupBox, public CDlgSiteBase {
    Q_OBJECT
public:
    // The panel's size in the grid.
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 170;

    explicit CDlgSite(QWidget* parent = nullptr);
    ~CDlgSite() override;

    // CDlgSiteBase, from the link's worker.
    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetProgress(uint32_t current, uint32_t total) override;
    int32_t SetSktResult(const uint32_t* words, uint32_t n) override;
    void EnableOperation(int enable) override;
    void PostAdpEnable(uint32_t mask) override;
    void UpdateAdapter(uint32_t* enable, SITEINFO* site) override;
    void EnableAutoWorker(int start) override { m_autoWorker = start != 0; }
    int32_t StartICDetect() override { return -38; }
    int32_t TriggerAutoStart() override { return 1; }

    void SetIndex(int index) { m_index = index; }
    int Index() const { return m_index; }
    void SetRect(const GridRect& rect) { m_rect = rect; }
    const GridRect& Rect() const { return m_rect; }
    void SetSiteInfo(const ShellSiteInfo& site) { m_site = site; }
    const ShellSiteInfo& SiteInfo() const { return m_site; }
    void SetOperation(uint32_t code, QWidget* operationWindow)
    {
        m_operation = code;
        m_operationWindow = operationWindow;
    }

    // Binds the panel to its site: the texts follow the site record.
    void RefreshSiteInfo();
    void ResetCounter();
    bool IsStartEnabled() const;

    CTextProgress* Progress() const { return m_progress; }

protected:
    bool event(QEvent* e) override;

private:
    int m_index = 0;
    GridRect m_rect;
    ShellSiteInfo m_site;
    uint32_t m_operation = 0;
    QWidget* m_operationWindow = nullptr;
    std::atomic<bool> m_autoWorker{false};
    std::atomic<uint64_t> m_progressValue{0};   // current in the high word, total in the low
    std::atomic<bool> m_progressPosted{false};
    CPostTargetPtr m_mailbox;
    int m_pass = 0;
    int m_fail = 0;

    QLabel* m_snLabel;
    QLabel* m_modelLabel;
    QLabel* m_addressLabel;
    QLabel* m_counterLabel;
    QLabel* m_statusLabel;
    CTextProgress* m_progress;
    QPushButton* m_start;
};

// The placeholder that fills the last row of the grid.
class CDlgEmptySite : public QFrame {
    Q_OBJECT
public:
    CDlgEmptySite(const QString& brandName, QWidget* parent = nullptr);
};
