// The main window against simulated sites, for screenshots and for looking
// at the windows without programmers:
//   shell_demo [--sites N] [--project <file.pyj>] [--settings]
//       panels of N stand-in sites; --project loads the project through the
//       project bar once the sites are shown; --settings then opens the
//       Settings window (--tab NAME: on that page).
//   shell_demo --jobs [--sites N]  N simulated programmers found by the
//       device manager, the demo flash project downloaded to them and
//       Program run on every panel of the Program window; socket 5 of the
//       third site fails.
//       --reporter then opens the main menu's Reporter window.
//   shell_demo --sitemanager [--sites N]  the same programmers; the Site
//       Manager opens and scans, one site is connected from it.
//   shell_demo --fwupdate [--sites N]  the same programmers connected; the
//       Firmware Update window sends an 8 MiB firmware to every site, slowly
//       enough to watch the progress.
#include "support/DemoProjectFolder.h"
#include "support/SimSites.h"

#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonApp.h"
#include "shell/CProjInfoBar.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "devlink/ui/CDlgFWUpdate.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "ui/ShellMsg.h"

#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
            // Program opens its operation window, which holds the panels.
            SendMessage(m_frame, WM_COMMAND, 32786);
            if (CDlgSiteCtl* window = m_frame->OperationWindow()) view = window->SiteView();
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

// Drives the maintenance pictures: opens the Site Manager and scans in it,
// or opens the Firmware Update window once the sites are connected and
// starts an update on every site.
class MaintenanceDemo {
public:
    MaintenanceDemo(CMainFrame* frame, progsim::Simulator& sim, int sites, bool firmware, std::string file)
        : m_frame(frame), m_sim(sim), m_sites(sites), m_firmware(firmware), m_file(std::move(file))
    {
    }
    void Step()
    {
        QWidget* top = QApplication::activeModalWidget();
        switch (m_state) {
        case 0:
            if (m_firmware && m_frame->SiteView()->SiteCount() < m_sites) return;
            m_state = 1;
            // The window runs modally: the timer goes on inside it.
            QTimer::singleShot(0, m_frame, [this] { m_frame->RunMenuCommand(m_firmware ? 32821 : 32802); });
            return;
        case 1:
            if (auto* manager = qobject_cast<CDlgDevMng*>(top)) {
                manager->OnScan();
                m_state = 2;
            } else if (auto* update = qobject_cast<CDlgFWUpdate*>(top)) {
                for (size_t i = 0; i < m_sim.SiteCount(); ++i) m_sim.Site(i).SetAnswerDelay(30);
                update->SetPath(QString::fromStdString(m_file));
                update->OnStart();
                m_state = 3;
            }
            return;
        case 2:
            // The scan's and the connect's reports are read and closed.
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                box->accept();
                return;
            }
            if (auto* manager = qobject_cast<CDlgDevMng*>(top)) {
                if (manager->IsScanning() || manager->ScannedList()->rowCount() == 0) return;
                // One site connected from the manager, the rest left scanned.
                manager->ScannedList()->CheckAll(false);
                manager->ScannedList()->SetChecked(0, true);
                QTimer::singleShot(0, manager, [manager] { manager->OnConnect(); });
                m_state = 4;
            }
            return;
        case 4:
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                box->accept();
                m_state = 3;
            }
            return;
        default: return;
        }
    }

private:
    CMainFrame* m_frame;
    progsim::Simulator& m_sim;
    int m_sites;
    bool m_firmware;
    std::string m_file;
    int m_state = 0;
};

} // namespace

int main(int argc, char** argv)
{
    int sites = 4;
    std::string projectFile;
    bool settings = false;
    bool jobs = false;
    QString tab;
    bool reporter = false;
    bool siteManager = false;
    bool firmware = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sites") == 0 && i + 1 < argc) sites = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--project") == 0 && i + 1 < argc)
            projectFile = std::filesystem::absolute(argv[++i]).string();
        else if (std::strcmp(argv[i], "--settings") == 0) settings = true;
        else if (std::strcmp(argv[i], "--jobs") == 0) jobs = true;
        else if (std::strcmp(argv[i], "--tab") == 0 && i + 1 < argc) tab = argv[++i];
        else if (std::strcmp(argv[i], "--reporter") == 0) reporter = true;
        else if (std::strcmp(argv[i], "--sitemanager") == 0) siteManager = jobs = true;
        else if (std::strcmp(argv[i], "--fwupdate") == 0) firmware = jobs = true;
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
        if (settings && !tab.isEmpty())
            QTimer::singleShot(1700, frame, [tab] {
                for (QTabWidget* tabs : QApplication::activeModalWidget()
                                            ? QApplication::activeModalWidget()->findChildren<QTabWidget*>()
                                            : QList<QTabWidget*>())
                    for (int i = 0; i < tabs->count(); ++i)
                        if (tabs->tabText(i) == tab) tabs->setCurrentIndex(i);
            });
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
    // The firmware of the update picture: an MP firmware of 8 MiB.
    const std::string firmwareFile = (std::filesystem::temp_directory_path() / "shell_demo_fw.bin").string();
    if (firmware) {
        std::vector<char> bytes(8u << 20, 0x3C);
        std::memcpy(bytes.data(), "QJMP", 4);
        std::ofstream(firmwareFile, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    if (!siteManager) PostMessage(app.MainFrame(), WM_AUTOSCAN_CONNECT);
    JobDemo demo(app.MainFrame(), sim, sites, reporter);
    MaintenanceDemo maintenance(app.MainFrame(), sim, sites, firmware, firmwareFile);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (siteManager || firmware) maintenance.Step();
        else demo.Step();
    });
    timer.start(100);
    int code = app.exec();
    timer.stop();
    app.ExitInstance();
    SetUsbHost(nullptr);
    sim.Stop();
    if (firmware) std::filesystem::remove(firmwareFile, ec);
    return code;
}
