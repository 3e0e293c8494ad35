// Program (64 KiB chip, 8 sockets) as the site panels run it, without
// windows: one site alone against 16 sites at once, each site's job on its
// own job worker. The sites share the project, the device manager and the
// report model, so any lock between them would make 16 sites slower than
// their loopback traffic explains. The run measures that bound too: 1 and
// 16 pairs of threads making the same round trips with the same bytes over
// plain loopback TCP.
#include "support/DemoProjectFolder.h"
#include "support/SiteJobTestUtil.h"

#include "progsim/ProgSim.h"

#include "LoopbackPairs.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<int, double> g_job;   // sites -> best seconds of one job on every site
std::map<int, double> g_raw;

// The traffic of one job of one site, as the simulator saw it.
struct Traffic {
    size_t roundTrips = 0;     // programmer messages answered by the host
    size_t downBytes = 0;      // programmer to host
    size_t upBytes = 0;        // host to programmer
};
Traffic g_traffic;

DemoProjectFolder& Project()
{
    static DemoProjectFolder project("benchjob", 0x10000);
    return project;
}

struct Sites {
    explicit Sites(int n)
    {
        progsim::SimConfig cfg = progsim::SimConfig::Loopback(n);
        ok = sim.Start(cfg);
        for (int i = 0; ok && i < n; ++i) {
            sim.Site(size_t(i)).SetRecordLimit(64);
            sites.push_back(std::make_unique<JobSite>());
            ok = sites.back()->Open(sim.Site(size_t(i))) == 0;
        }
    }
    ~Sites()
    {
        sites.clear();
        sim.Stop();
    }
    // One Program on every site at once; false when a job did not end well.
    bool RunAll()
    {
        for (auto& s : sites) {
            s->host.Clear();
            s->job->SetOperation(66);
            if (s->job->OnStart() != 0) return false;
        }
        bool good = true;
        for (auto& s : sites) {
            RecordingSiteHost::Posted done{};
            if (!s->host.WaitPosted(TMSG_SITECMDDONE, &done, 60000)) return false;
            s->job->OnCmdDone(done.lParam);
            for (uint32_t w : s->site.sktResult) good = good && w == 2;
        }
        return good;
    }
    progsim::Simulator sim;
    std::vector<std::unique_ptr<JobSite>> sites;
    bool ok = false;
};

// The host's side is exact: every package it sent, as the simulator
// counted it. The programmer's side: its requests at their message size,
// the buffer reads among them (not kept whole) at theirs, and one final
// answer per command.
Traffic Measure(progsim::SimSite& site)
{
    constexpr size_t kFraming = 23;
    const progsim::SimTotals totals = site.Totals();
    Traffic t;
    t.upBytes = totals.packageBytes;
    t.downBytes = totals.requestBytes + totals.requests * kFraming;
    const size_t commands = totals.commands;
    const size_t hostMessages = totals.hostMessages;
    const size_t unrecorded =
        hostMessages > totals.requests + commands ? hostMessages - totals.requests - commands : 0;
    t.downBytes += unrecorded * (16 + 8 + kFraming);   // request 151: address and length
    t.downBytes += commands * (20 + kFraming);         // the final answers
    t.roundTrips = hostMessages;
    return t;
}

// n pairs of threads over loopback, each pair making the round trips of
// one job: the programmer side sends its share of the bytes, the host side
// answers with its share.
double RawSeconds(int n, const Traffic& t)
{
    const size_t rt = std::max<size_t>(t.roundTrips, 1);
    const size_t down = t.downBytes / rt + 1, up = t.upBytes / rt + 1;
    bench::LoopbackPairs pairs(n);
    return pairs.RunAll(
        [&](size_t, int fd) {
            std::vector<uint8_t> out(up, 0xA5), in(down);
            for (size_t k = 0; k < rt; ++k)
                if (!bench::RecvAll(fd, in.data(), down) || !bench::SendAll(fd, out.data(), up)) return;
        },
        [&](size_t, int fd) {
            std::vector<uint8_t> out(down, 0x5A), in(up);
            for (size_t k = 0; k < rt; ++k)
                if (!bench::SendAll(fd, out.data(), down) || !bench::RecvAll(fd, in.data(), up)) return;
        });
}

void BM_ProgramSites(benchmark::State& state)
{
    const int n = int(state.range(0));
    if (!Project().Ok()) {
        state.SkipWithError("the demo project did not load");
        return;
    }
    GDevMng().m_cfg.ReportAutoSave = 0;
    GDevMng().m_cfg.SysLogEnable = 0;
    Sites s(n);
    if (!s.ok || !s.RunAll()) {
        state.SkipWithError("simulated sites did not run");
        return;
    }
    // The traffic of one job, from a site's record of it.
    s.sim.Site(0).ClearRecords();
    s.sites[0]->Run(66);
    if (n == 1) g_traffic = Measure(s.sim.Site(0));
    double best = 1e9, raw = 1e9;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!s.RunAll()) state.SkipWithError("a job failed");
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, secs);
        raw = std::min(raw, RawSeconds(n, g_traffic));
        state.SetIterationTime(secs);
    }
    g_job[n] = best;
    g_raw[n] = raw;
    state.counters["sites"] = n;
    state.counters["chips_per_s"] = double(n) * 8 / best;
}
BENCHMARK(BM_ProgramSites)->Arg(1)->Arg(16)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_job.count(1) && g_job.count(16)) {
        const double t1 = g_job[1], t16 = g_job[16], r1 = g_raw[1], r16 = g_raw[16];
        std::printf("bench_sitejob: one job's traffic: %zu round trips, %zu bytes to the host, %zu bytes back\n",
                    g_traffic.roundTrips, g_traffic.downBytes, g_traffic.upBytes);
        std::printf("bench_sitejob: Program on 1 site %.2f ms, on 16 sites %.2f ms: t16/t1 %.2f; "
                    "raw loopback pairs 1 %.2f ms, 16 %.2f ms: %.2f\n",
                    t1 * 1e3, t16 * 1e3, t16 / t1, r1 * 1e3, r16 * 1e3, r16 / r1);
        const double ratio = (t16 / t1) / (r16 / r1);
        std::printf("bench_sitejob: ratio of the two %.2f (bound 1.2) %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER");
    }
    return 0;
}
