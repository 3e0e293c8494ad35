#include "CSitePanelPorts.h"

#include "automation/CMESPelkor.h"
#include "automation/ui/CDlgPelkorErrReport.h"
#include "automation/ui/CDlgPelkorSNScan.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "ui/BlockingCall.h"
#include "ui/ShellMsg.h"

#include <QCoreApplication>

#include <mutex>

CSitePanelPorts::CSitePanelPorts(CDevMng& devices, QWidget* panel) : m_devices(devices), m_panel(panel) {}

bool CSitePanelPorts::ForPanel(const std::function<void()>& work)
{
    if (m_panelGone.load()) return false;
    bool ran = false;
    // Through the application: the panel itself may be gone by the time
    // the call arrives, which only the GUI thread can tell.
    BlockingCall(QCoreApplication::instance(), [&] {
        if (m_panelGone.load() || !m_panel) return;
        work();
        ran = true;
    });
    return ran;
}

CMESPelkor* CSitePanelPorts::Connector() const
{
    if (m_devices.m_cfg.GetMESManu() != "Pelkor") return nullptr;
    return CMESPelkor::Of(m_devices);
}

void CSitePanelPorts::PelkorReportResult(bool passed)
{
    CMESPelkor* connector = Connector();
    SITEINFO* site = m_site.load();
    if (!connector || !site) return;
    if (!passed) {
        const int errors = ++m_errors;
        if (errors < connector->GetLoopReport()) {
            // Closed any other way, or not shown at all (the panel is
            // going), the dialog reports.
            int choice = CDlgPelkorErrReport::kReport;
            ForPanel([&] {
                CDlgPelkorErrReport dialog(m_panel);
                dialog.exec();
                choice = dialog.GetResult();
            });
            // A retry keeps the product's entry: the next job is for it again.
            if (choice != CDlgPelkorErrReport::kReport) return;
        }
    }
    m_errors = 0;
    const CString alias = site->strAlias;
    // PelkorLink is asked by one site at a time.
    std::lock_guard<std::mutex> step(connector->ScanLock());
    connector->ReportSiteResult(alias, passed ? 1 : 0);
    connector->RemoveSiteInfo(alias);
}

void CSitePanelPorts::PelkorScanNext()
{
    CMESPelkor* connector = Connector();
    SITEINFO* site = m_site.load();
    if (!connector || !site || m_errors.load() != 0) return;
    // The dialog and the project check of one site at a time; the GUI
    // thread never waits for this lock, so holding it across the dialog is safe.
    std::unique_lock<std::mutex> step(connector->ScanLock());
    bool scanned = false;
    CString sn;
    ForPanel([&] {
        CDlgPelkorSNScan dialog(connector, site, m_panel);
        scanned = dialog.exec() == QDialog::Accepted;
        if (scanned) sn = dialog.GetSN();
    });
    if (!scanned) return;
    const int rc = connector->CheckProjectBySN(sn);
    const CString path = connector->GetTempProjectPath();
    step.unlock();
    if (rc != 0) return;
    // Another project for this product: the operation window goes and the
    // shell loads the downloaded project.
    ForPanel([&] {
        if (m_operationWindow) PostMessage(m_operationWindow, WM_CLOSE);
        if (m_loader) m_loader(path);
    });
}
