// The panel of one connected site in the site grid. This is the panel's
// frame: the site's name, serial number, model and address, its progress and
// its Start button; the site operations fill in the job behind it.
#pragma once

#include "CSiteGrid.h"
#include "IShellDevices.h"

#include <QGroupBox>

class QLabel;
class QPushButton;
class CTextProgress;

class CDlgSite : public QGroupBox {
    Q_OBJECT
public:
    // The panel's size in the grid.
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 170;

    explicit CDlgSite(QWidget* parent = nullptr);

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
    void EnableAutoWorker(int start) { m_autoWorker = start != 0; }
    int32_t StartICDetect() { return -38; }
    int32_t TriggerAutoStart() { return 1; }

    CTextProgress* Progress() const { return m_progress; }

private:
    int m_index = 0;
    GridRect m_rect;
    ShellSiteInfo m_site;
    uint32_t m_operation = 0;
    QWidget* m_operationWindow = nullptr;
    bool m_autoWorker = false;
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
