// What the job of a site panel reaches beyond the defaults: the Pelkor MES
// steps. After every job of a site in the MES type "Pelkor" the product's
// result goes to the MES (a failure first asks the operator whether to
// report it or try the product once more, until the site has failed
// LoopReport times in a row), and once a product is reported the operator
// scans the next one; a product that needs another project closes the
// operation window and has the project loaded by the shell. Without the
// MES type "Pelkor" or without a connector nothing is done, as by the
// defaults; the other operations stay the defaults.
//
// Threads. The Pelkor steps run on the job worker; their dialogs are shown
// modally on the GUI thread while the worker waits, and the operation
// window and the project loader are only used there. The serial-number
// step (dialog and project check) and the result report hold the
// connector's scan lock, so that one site's calls into PelkorLink never
// overlap another's.
#pragma once

#include "site/SiteJobPorts.h"

#include "common/platform/CString.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

class CDevMng;
class CMESPelkor;
struct SITEINFO;

// Loads the project file the Pelkor MES chose in the background; installed
// by the shell, called on the GUI thread.
using PelkorProjectLoader = std::function<void(const CString& path)>;

class CSitePanelPorts : public SiteJobPorts {
public:
    // panel: the window the dialogs are shown for (on its thread); not owned.
    CSitePanelPorts(CDevMng& devices, QWidget* panel);

    // ---- GUI thread
    // The site of the panel (its alias keys the MES table); none: nothing is done.
    void SetSite(SITEINFO* site) { m_site = site; }
    // The window that holds the panel; it gets WM_CLOSE when the MES chose
    // another project. None: nothing is closed.
    void SetOperationWindow(QWidget* window) { m_operationWindow = window; }
    void SetProjectLoader(PelkorProjectLoader loader) { m_loader = std::move(loader); }

    // The panel is going: no dialog is shown for it any more (GUI thread).
    void Detach() { m_panelGone = true; }

    // Consecutive failures of the site not yet reported (any thread).
    int PelkorErrorCount() const { return m_errors.load(); }

    // ---- Job worker
    void PelkorReportResult(bool passed) override;
    void PelkorScanNext() override;

private:
    // The connector when the settings' MES type is "Pelkor"; null otherwise.
    CMESPelkor* Connector() const;

    // Shows work on the GUI thread for the panel while the panel is there:
    // false (nothing shown) once it has gone.
    bool ForPanel(const std::function<void()>& work);

    CDevMng& m_devices;
    // Read on the GUI thread only: a worker reaches the panel through
    // ForPanel, never directly, since the panel may go meanwhile.
    QPointer<QWidget> m_panel;
    std::atomic<bool> m_panelGone{false};
    std::atomic<SITEINFO*> m_site{nullptr};
    std::atomic<int> m_errors{0};
    QPointer<QWidget> m_operationWindow;
    PelkorProjectLoader m_loader;
};
