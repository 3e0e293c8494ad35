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
// does. The run is cut into rounds; the bound is judged on the median
// round, so that one round the machine disturbed does not decide. The
// window is closed at the end as the operator closes it; the whole run has
// a time-out of its own, and a run that does not end in it (a close that
// waits for ever) fails.
//   bench_sitepanels [seconds per round] [idle | command-ms] [rounds]
// "idle": the same window without jobs, the machine's own share of the
// delay; a number: the simulated command time in milliseconds.
#include "BenchRatio.h"
#include "support/DemoProjectFolder.h"

#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "shell/CDlgSiteCtl.h"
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
#include <condition_variable>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool idle = argc > 2 && std::strcmp(argv[2], "idle") == 0;
    const uint32_t commandMs = argc > 2 && !idle ? uint32_t(std::max(1, std::atoi(argv[2]))) : 100;
    const int rounds = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;
    // Set-up, the rounds, the drain of the last jobs and the close.
    const int limit = 60 + rounds * seconds * 2;
    bench::Watchdog watchdog("bench_sitepanels", limit);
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
    for (int i = 0; i < 100 && frame->SiteView()->SiteCount() < kSites; ++i) app.processEvents();
    SendMessage(frame.get(), WM_COMMAND, 32786);   // Program on every panel
    // The operation window holds the panels while it is open.
    CDlgSiteCtl* operation = frame->OperationWindow();
    if (!operation || !operation->SiteView()) {
        std::printf("bench_sitepanels: the operation window did not open\n");
        return 1;
    }
    CSiteView* view = operation->SiteView();
    for (int i = 0; i < 200 && operation->IsWorkerBusy(); ++i) app.processEvents(QEventLoop::AllEvents, 20);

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
    // Warm-up, then the rounds back to back.
    std::vector<double> p99s, p50s, worsts;
    std::vector<long> jobsPerRound;
    double guiCpu0 = 0, guiCpu = 0;
    QTimer roundTimer;
    roundTimer.setSingleShot(true);
    QObject::connect(&roundTimer, &QTimer::timeout, [&] {
        if (probe.measuring) {
            p99s.push_back(Percentile(probe.delays, 99));
            p50s.push_back(Percentile(probe.delays, 50));
            worsts.push_back(Percentile(probe.delays, 100));
            jobsPerRound.push_back(jobs);
            std::printf("bench_sitepanels: round %zu: %ld jobs, %zu probe events, delay p50 %.2f ms, p99 %.2f ms, "
                        "max %.2f ms\n",
                        p99s.size(), jobs, probe.delays.size(), p50s.back(), p99s.back(), worsts.back());
            probe.delays.clear();
        } else {
            guiCpu0 = ThreadCpuSeconds();
        }
        if (int(p99s.size()) == rounds) {
            probe.measuring = false;
            guiCpu = ThreadCpuSeconds() - guiCpu0;
            // Only the loop ends here: quit() would ask every window to
            // close, and the operation window refuses while a panel works,
            // with a message box nobody answers. The window closes below,
            // once its panels are idle, as the operator closes it.
            app.exit(0);
            return;
        }
        probe.measuring = true;
        jobs = 0;
        std::fflush(stdout);
        roundTimer.start(seconds * 1000);
    });
    roundTimer.start(1000);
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

    long allJobs = 0;
    for (long j : jobsPerRound) allJobs += j;
    const double measured = double(seconds) * rounds;
    std::printf("bench_sitepanels: %d panels, commands of %u ms, %ld jobs in %d rounds of %d s (%.1f chips/s)\n",
                kSites, commandMs, allJobs, rounds, seconds, double(allJobs) * 8 / measured);
    std::printf("bench_sitepanels: the GUI thread was busy %.0f%% of the time\n", guiCpu * 100.0 / measured);
    bench::JudgeAtMost("bench_sitepanels: p99 delay of a round (one 60 Hz frame)", p99s, 16.7, 1, "ms");
    // The operator closes the window: it must end at once.
    QElapsedTimer closing;
    closing.start();
    frame->close();
    frame.reset();
    std::printf("bench_sitepanels: the window closed in %lld ms\n", static_cast<long long>(closing.elapsed()));
    std::fflush(stdout);
    for (auto& l : links) l->Disconnect();
    sim.Stop();
    return bench::ExitCode();
}
