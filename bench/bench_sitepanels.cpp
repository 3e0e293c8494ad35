// How live the window stays while 16 site panels run jobs back to back: the
// main window (offscreen) with 16 simulated programmers holding the demo
// flash project, every panel pressing Start again as soon as its last job is
// evaluated, and a thread posting a time-stamped event to the GUI thread
// every 2 ms. The delay from post to delivery is what an operator's click
// waits; its 99th percentile must stay within one frame of a 60 Hz screen
// (16.7 ms). Each programmer command takes 100 ms on the simulated
// programmer (a real chip takes far longer; a job is three commands with
// the adapter counters asked first), so a panel runs about three jobs a
// second: 16 panels give the window several times what a production line
// does.
//   bench_sitepanels [seconds] [idle | command-ms]
// "idle": the same window without jobs, the machine's own share of the
// delay; a number: the simulated command time in milliseconds.
#include "BenchRatio.h"
#include "support/DemoProjectFolder.h"

#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "shell/CMainFrame.h"
#include "shell/COEMBase.h"
#include "site/SitePorts.h"
#include "site/SiteDownload.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "site/ui/IShellDevices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSites = 16;

class ProbeEvent : public QEvent {
public:
    static QEvent::Type Kind()
    {
        static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    ProbeEvent() : QEvent(Kind()), posted(Clock::now()) {}
    Clock::time_point posted;
};

class Probe : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != ProbeEvent::Kind()) return QObject::event(e);
        const auto* p = static_cast<ProbeEvent*>(e);
        if (measuring)
            delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p->posted).count());
        return true;
    }
    bool measuring = false;
    std::vector<double> delays;
};

// The sites the frame shows: the simulated programmers, connected.
class BenchDevices : public IShellDevices {
public:
    void ScanAndConnectAuto() override {}
    std::vector<ShellSiteInfo> GetConnectedSites() override { return sites; }
    std::vector<ShellSiteInfo> sites;
};

// CPU time of the calling thread.
double ThreadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    bench::Watchdog watchdog("bench_sitepanels", seconds + 300);
    const bool idle = argc > 2 && std::strcmp(argv[2], "idle") == 0;
    const uint32_t commandMs = argc > 2 && !idle ? uint32_t(std::max(1, std::atoi(argv[2]))) : 100;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    DemoProjectFolder project("benchpanels", 0x10000);
    if (!project.Ok()) {
        std::printf("bench_sitepanels: the demo project did not load\n");
        return 1;
    }
    InstallSitePorts(GDevMng(), GProjInfo());
    GDevMng().m_cfg.ReportAutoSave = 1;   // adapters asked at every start, as on the line

    progsim::SimConfig cfg = progsim::SimConfig::Loopback(kSites);
    progsim::Simulator sim;
    if (!sim.Start(cfg)) return 1;
    std::vector<std::unique_ptr<SITEINFO>> records;
    std::vector<std::unique_ptr<CDevNet>> links;
    BenchDevices devices;
    for (int i = 0; i < kSites; ++i) {
        progsim::SimSite& s = sim.Site(size_t(i));
        s.SetRecordLimit(64);
        auto r = std::make_unique<SITEINFO>();
        r->strSN = s.SerialNumber();
        r->strAlias = s.Alias();
        r->strType = "ZT4700";
        r->strIP = s.Address();
        r->wNetPort = s.Port();
        r->dwLinkFlags = 2;
        r->dwStatus = 3;
        r->sktCount = 8;
        auto l = std::make_unique<CDevNet>();
        l->SetPorts(GDevMng().Ports());
        if (l->Connect(r.get()) != 1) return 1;
        r->SetLink(LinkRef(l.get(), [](CPylonDev*) {}));  // the bench owns the link
        if (DownloadProject(l.get(), GProjInfo()) != 0) return 1;
        s.SetAnswerDelay(commandMs);
        ShellSiteInfo info;
        info.sn = r->strSN;
        info.alias = r->strAlias;
        info.model = r->strType;
        info.record = r.get();
        devices.sites.push_back(info);
        records.push_back(std::move(r));
        links.push_back(std::move(l));
    }

    std::unique_ptr<COEMBase> oem(CreateOEMObject("Belmoric"));
    CLogMsg log;
    ShellContext ctx;
    ctx.cfg = &GDevMng().m_cfg;
    ctx.oem = oem.get();
    ctx.log = &log;
    ctx.devices = &devices;
    auto frame = std::make_unique<CMainFrame>(ctx);
    if (frame->OnCreate() != 0) return 1;
    frame->resize(1600, 1000);
    frame->show();
    PostMessage(frame.get(), WM_AUTOSCAN_DONE);
    app.processEvents();
    CSiteView* view = frame->SiteView();
    for (int i = 0; i < 100 && view->SiteCount() < kSites; ++i) app.processEvents();
    SendMessage(frame.get(), WM_COMMAND, 32786);   // Program on every panel

    Probe probe;
    long jobs = 0;
    QTimer restart;
    QObject::connect(&restart, &QTimer::timeout, [&] {
        for (int p = 0; p < view->SiteCount(); ++p) {
            CDlgSite* panel = view->Site(p);
            if (panel->IsStartEnabled() && !panel->Job().IsEvaluating() && panel->Job().OnStart() == 0) ++jobs;
        }
    });
    // The probe's events come from a thread of their own, as a worker's do.
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        while (posting) {
            QCoreApplication::postEvent(&probe, new ProbeEvent);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    if (!idle) restart.start(5);
    double guiCpu0 = 0;
    QTimer::singleShot(1000, [&] {   // warm-up, then measure
        probe.measuring = true;
        jobs = 0;
        guiCpu0 = ThreadCpuSeconds();
    });
    double guiCpu = 0;
    QTimer::singleShot(1000 + seconds * 1000 - 1, [&] { guiCpu = ThreadCpuSeconds() - guiCpu0; });
    QTimer::singleShot(1000 + seconds * 1000, [&] { app.quit(); });
    app.exec();
    restart.stop();
    posting = false;
    poster.join();
    for (int i = 0; i < 300; ++i) {
        bool idle = true;
        for (int p = 0; p < view->SiteCount(); ++p) idle = idle && view->Site(p)->IsStartEnabled();
        if (idle) break;
        app.processEvents(QEventLoop::AllEvents, 50);
    }

    const double p50 = Percentile(probe.delays, 50), p99 = Percentile(probe.delays, 99),
                 worst = Percentile(probe.delays, 100);
    std::printf("bench_sitepanels: %d panels, commands of %u ms, %ld jobs in %d s (%.1f chips/s); %zu probe events: "
                "delay p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                kSites, commandMs, jobs, seconds, double(jobs) * 8 / seconds, probe.delays.size(), p50, p99, worst);
    std::printf("bench_sitepanels: the GUI thread was busy %.0f%% of the time\n", guiCpu * 100.0 / seconds);
    // The measured time in five rounds of equal length, each with its own
    // 99th percentile; the bound holds on their median.
    std::vector<double> roundP99;
    const size_t per = probe.delays.size() / bench::kMinRounds;
    for (size_t r = 0; per > 0 && r < bench::kMinRounds; ++r)
        roundP99.push_back(Percentile(std::vector<double>(probe.delays.begin() + ptrdiff_t(r * per),
                                                          probe.delays.begin() + ptrdiff_t((r + 1) * per)),
                                      99));
    if (roundP99.size() < bench::kMinRounds) bench::AllHeld() = false;
    bench::JudgeAtMost("bench_sitepanels: p99 delay of a round (one 60 Hz frame)", roundP99, 16.7, 1, "ms");
    frame->close();
    frame.reset();
    for (auto& l : links) l->Disconnect();
    sim.Stop();
    return bench::ExitCode();
}
