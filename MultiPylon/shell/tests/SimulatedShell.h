// The main window over the real device manager, pointed at a running
// simulator's programmers on the loopback network and at no USB bus. What
// it changes in the device manager is put back when it goes, whatever the
// test did in between, so the window tests pass in any order.
#pragma once

#include "common/platform/WaitScale.h"
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "project/CProjInfo.h"
#include "shell/CDevMngShellDevices.h"
#include "shell/CMainFrame.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/COEMBase.h"
#include "site/CJobReaper.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace shelltest {

// Sites of one simulator on their own loopback addresses, answering the
// scan on an ephemeral port and sharing one ephemeral link port, as the
// scan gives every record one port.
inline progsim::SimConfig LoopbackSites(int sites, uint32_t chipSize = 0x10000, uint32_t chunkSize = 0x8000)
{
    progsim::SimConfig cfg;
    cfg.sites = sites;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.sharePort = true;
    cfg.udpPort = 0;
    cfg.chipSize = chipSize;
    cfg.chunkSize = chunkSize;
    return cfg;
}

// An operation window ready for Start: no worker busy, `sites` panels,
// each taking a Start.
inline bool Idle(CDlgSiteCtl* window, int sites)
{
    CSiteView* view = window->SiteView();
    if (window->IsWorkerBusy() || view->SiteCount() != sites) return false;
    for (int p = 0; p < sites; ++p)
        if (!view->Site(p)->IsStartEnabled()) return false;
    return true;
}

// The operator's click on a panel's Start.
inline void ClickStart(CDlgSite* panel)
{
    QTest::mouseClick(panel->findChild<QPushButton*>("1016"), Qt::LeftButton);
}

class SimulatedShell {
public:
    explicit SimulatedShell(progsim::Simulator& sim, CDevMng& manager = GDevMng())
        : SimulatedShell(sim.UdpPort(), sim.Site(0).Port(), manager)
    {
    }
    // Pointed at programmers that answer the scan on udpPort and take their
    // links on linkPort (a simulator program of the test's own).
    SimulatedShell(uint16_t udpPort, uint16_t linkPort, CDevMng& manager = GDevMng())
        : mng(manager), m_saved(mng.m_cfg)
    {
        SetUsbHost(&m_usb);
        mng.m_cfg.ScanUSB = 0;
        mng.m_cfg.ScanNET = 1;
        mng.m_cfg.NetBroadcastAddr = "127.255.255.255";
        mng.SetNetScanPorts(0, udpPort);
        // The scan ends after this much silence: scaled, so that a simulator
        // program slow to answer under a sanitizer on a busy machine is
        // still found.
        mng.SetNetScanTimeout(300 * kWaitScale);
        mng.SetNetLinkPort(linkPort);
        oem.reset(CreateOEMObject("Belmoric"));
    }
    ~SimulatedShell()
    {
        CloseFrame();
        // Workers of the closed panels read the settings until they end,
        // so the settings are put back only after them.
        reaper.WaitIdle(60000);
        mng.SetAutomatic(nullptr);
        mng.ReleaseAll();
        mng.m_cfg = m_saved;
        mng.SetNetScanPorts(kNetScanLocalPort, kNetScanRemotePort);
        mng.SetNetScanTimeout(kNetScanRecvTimeoutMs);
        mng.SetNetLinkPort(kPylonNetPort);
        SetUsbHost(nullptr);
        CLogMsg::CloseLog();
    }
    SimulatedShell(const SimulatedShell&) = delete;
    SimulatedShell& operator=(const SimulatedShell&) = delete;

    // Makes and shows the main window (settings and the OEM object are
    // final by then), starts the scan and waits until `sites` panels show:
    // timeoutMs, times the build's wait scale (the window, the connects and
    // the simulator program run several times slower under a sanitizer).
    // A scan ends after a short silence, which a busy machine can give a
    // simulator slow to answer: while fewer panels show once a scan and its
    // connects have ended, the window scans and connects again (a later
    // scan lists only the programmers not connected yet).
    bool Open(int width, int height, int sites, int timeoutMs = 60000)
    {
        ctx.cfg = &mng.m_cfg;
        ctx.oem = oem.get();
        ctx.log = &log;
        ctx.devices = &m_devices;
        ctx.reaper = &reaper;
        frame = std::make_unique<CMainFrame>(ctx);
        if (frame->OnCreate() != 0) return false;
        frame->resize(width, height);
        frame->show();
        const qint64 bound = qint64(timeoutMs) * kWaitScale;
        QElapsedTimer waited;
        waited.start();
        // Returns as soon as the panels show: what the window does next (a
        // dialog it opens, a load it starts) is the test's to watch.
        auto shown = [&] { return !frame->IsScanRunning() && frame->SiteView()->SiteCount() == sites; };
        for (;;) {
            PostMessage(frame.get(), WM_AUTOSCAN_CONNECT);
            // The posted scan starts (it may end within a dialog the window
            // opens meanwhile), then ends with its panels shown.
            (void)QTest::qWaitFor([&] { return frame->IsScanRunning() || shown(); }, 1000 * kWaitScale);
            const qint64 left = std::max<qint64>(0, bound - waited.elapsed());
            (void)QTest::qWaitFor([&] { return !frame->IsScanRunning(); }, int(left));
            if (shown()) return true;
            if (waited.elapsed() >= bound) return false;
        }
    }

    // The project goes to every site on a worker, as the project bar does it,
    // while the GUI thread goes on serving the panels.
    bool DownloadProject(int timeoutMs = 60000)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            mng.InitSite(GProjInfo());
            done = true;
        });
        const bool ok = QTest::qWaitFor([&] { return done.load(); }, timeoutMs);
        worker.join();
        return ok;
    }

    void CloseFrame()
    {
        if (!frame) return;
        frame->close();
        frame.reset();
    }

    CDevMng& mng;
    std::unique_ptr<COEMBase> oem;
    CLogMsg log;
    // Outlives the windows, as the application's: a panel closed under a
    // running job leaves the job to it.
    CJobReaper reaper;
    ShellContext ctx;
    std::unique_ptr<CMainFrame> frame;

private:
    CMultiCfg m_saved;
    progsim::FakeUsbHost m_usb;
    CDevMngShellDevices m_devices{mng};
};

} // namespace shelltest
