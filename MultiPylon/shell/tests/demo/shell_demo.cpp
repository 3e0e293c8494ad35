// The main window against simulated sites, for screenshots and for looking
// at the windows without programmers:
//   shell_demo [--sites N] [--project <file.pyj>] [--settings]
//       panels of N stand-in sites; --project loads the project through the
//       project bar once the sites are shown; --settings then opens the
//       Settings window.
//   shell_demo --jobs [--sites N]  N simulated programmers found by the
//       device manager, the demo flash project downloaded to them and
//       Program run on every panel; socket 5 of the third site fails.
//       --reporter then opens the main menu's Reporter window.
#include "support/DemoProjectFolder.h"
#include "support/SimSites.h"

#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonApp.h"
#include "shell/CProjInfoBar.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "ui/ShellMsg.h"

#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

// Drives the demo run: waits for the sites, downloads the project on a
// worker, then presses Program and Start on every panel.
class JobDemo {
public:
    JobDemo(CMainFrame* frame, progsim::Simulator& sim, int sites, bool reporter)
        : m_frame(frame), m_sim(sim), m_sites(sites), m_reporter(reporter)
    {
    }
    ~JobDemo()
    {
        if (m_download.joinable()) m_download.join();
    }
    void Step()
    {
        CSiteView* view = m_frame->SiteView();
        switch (m_state) {
        case 0:
            if (view->SiteCount() < m_sites) return;
            m_download = std::thread([this] {
                GDevMng().InitSite(GProjInfo());
                m_downloaded = true;
            });
            m_state = 1;
            return;
        case 1:
            if (!m_downloaded) return;
            m_state = 2;
            return;
        case 2:
            if (view->SiteCount() > 2) {
                SITEINFO* rec = view->Site(2)->SiteInfo().record;
                for (size_t s = 0; rec && s < m_sim.SiteCount(); ++s)
                    if (m_sim.Site(s).SerialNumber() == rec->strSN.str()) m_sim.Site(s).FailSocket(4, 0x2074);
            }
            SendMessage(m_frame, WM_COMMAND, 32786);   // Program
            for (int p = 0; p < view->SiteCount(); ++p) view->Site(p)->OnStart();
            m_state = 3;
            return;
        case 3:
            // The jobs are done well within five seconds.
            if (!m_reporter || ++m_ticks < 50) return;
            m_state = 4;
            m_frame->RunMenuCommand(32830);
            return;
        default: return;
        }
    }

private:
    CMainFrame* m_frame;
    progsim::Simulator& m_sim;
    int m_sites;
    bool m_reporter;
    int m_state = 0;
    int m_ticks = 0;
    std::atomic<bool> m_downloaded{false};
    std::thread m_download;
};

} // namespace

int main(int argc, char** argv)
{
    int sites = 4;
    std::string projectFile;
    bool settings = false;
    bool jobs = false;
    bool reporter = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sites") == 0 && i + 1 < argc) sites = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--project") == 0 && i + 1 < argc)
            projectFile = std::filesystem::absolute(argv[++i]).string();
        else if (std::strcmp(argv[i], "--settings") == 0) settings = true;
        else if (std::strcmp(argv[i], "--jobs") == 0) jobs = true;
        else if (std::strcmp(argv[i], "--reporter") == 0) reporter = true;
    }
    // The program folder (packs, settings, logs) is build/bin beside this folder.
    std::error_code ec;
    auto bin = std::filesystem::canonical(AppDir() + "/../bin", ec);
    if (!ec) SetAppDir(bin.string());
    CMultiPylonApp app(argc, argv);
    if (!jobs) {
        app.SetDevices(std::make_unique<CSimShellDevices>(sites));
        if (!app.InitInstance()) return 1;
        CMainFrame* frame = app.MainFrame();
        PostMessage(frame, WM_AUTOSCAN_CONNECT);
        if (!projectFile.empty())
            QTimer::singleShot(300, frame,
                               [frame, projectFile] { frame->ProjectBar()->LoadProjectAsync(CString(projectFile.c_str())); });
        if (settings) QTimer::singleShot(1500, frame, [frame] { frame->RunMenuCommand(32814); });
        int code = app.exec();
        app.ExitInstance();
        return code;
    }

    DemoProjectFolder project("shelldemo", 0x10000, true);
    if (!project.Ok()) return 2;
    progsim::SimConfig cfg;
    cfg.sites = sites;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.sharePort = true;
    cfg.udpPort = 0;
    cfg.chipSize = 0x10000;
    cfg.chunkSize = 0x8000;
    progsim::Simulator sim;
    if (!sim.Start(cfg)) return 3;
    progsim::FakeUsbHost usb;
    SetUsbHost(&usb);
    if (!app.InitInstance()) return 1;
    CDevMng& mng = GDevMng();
    mng.m_cfg.AutoEn = 0;
    mng.m_cfg.ScanUSB = 0;
    mng.m_cfg.ScanNET = 1;
    mng.m_cfg.NetBroadcastAddr = "127.255.255.255";
    mng.SetNetScanPorts(0, sim.UdpPort());
    mng.SetNetScanTimeout(300);
    mng.SetNetLinkPort(sim.Site(0).Port());
    PostMessage(app.MainFrame(), WM_AUTOSCAN_CONNECT);
    JobDemo demo(app.MainFrame(), sim, sites, reporter);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&demo] { demo.Step(); });
    timer.start(100);
    int code = app.exec();
    timer.stop();
    app.ExitInstance();
    SetUsbHost(nullptr);
    sim.Stop();
    return code;
}
