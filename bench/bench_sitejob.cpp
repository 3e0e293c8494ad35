// Program (64 KiB chip, 8 sockets) as the site panels run it, without
// windows: one site alone against 16 sites at once, each site's job on its
// own job worker. The sites share the project, the device manager and the
// report model, so any lock between them would make 16 sites slower than
// their loopback traffic explains. The reference: 1 and 16 loopback TCP
// connections making the same round trips with the same bytes, each job
// handed from the calling thread to a thread per connection that lives as
// long as the bench (as a job worker does) and awaited in turn, so that
// the reference wakes and waits as the jobs do; each run makes the
// exchanges of many jobs so that it is not a fraction of a scheduler tick.
// Within a round the four measurements take their samples
// in turns (a job on 1 site, a raw run of 1 pair, a job on 16 sites, a raw
// run of 16 pairs, and again), so that a change in the machine's other load
// falls on all four alike; each is the median of its samples, and the bound
// holds on the median of the rounds' ratios.
#include "support/DemoProjectFolder.h"
#include "support/SiteJobTestUtil.h"

#include "progsim/ProgSim.h"

#include "LoopbackCrew.h"

#include "BenchRatio.h"
#include <time.h>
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

// Each measurement of a round is the median of this many samples, each
// the jobs, or the raw reference's exchanges, of kRawJobs jobs in a row.
constexpr int kSamples = 9;
// One run of the raw reference makes the round trips of this many jobs,
// so that it lasts as long as several jobs and not a fraction of a
// scheduler tick.
constexpr size_t kRawJobs = 20;
// More rounds than the least: the judged median of the rounds' ratios then
// rests on more than one or two rounds the machine disturbed.
constexpr int kRounds = 9;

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
    // One Program on `count` sites from `first` at once; false when a job
    // did not end well.
    bool RunAll(size_t first, size_t count)
    {
        for (size_t i = first; i < first + count; ++i) {
            auto& s = sites[i];
            s->host.Clear();
            s->job->SetOperation(66);
            if (s->job->OnStart() != 0) return false;
        }
        bool good = true;
        for (size_t i = first; i < first + count; ++i) {
            auto& s = sites[i];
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

// n loopback pairs, each making the round trips of one job per job: the
// host's end (a thread that lives as long as the crew, as a job worker
// does) sends its share of the bytes and the programmer's end answers with
// its share.
struct RawCrew {
    RawCrew(int n, const Traffic& t)
        : perTrip(std::max<size_t>(t.roundTrips, 1)),
          down(t.downBytes / perTrip + 1),
          up(t.upBytes / perTrip + 1),
          crew(
              n,
              [this](size_t, int fd) {
                  thread_local std::vector<uint8_t> out, in;
                  out.assign(up, 0xA5);
                  in.resize(down);
                  for (size_t k = 0; k < perTrip; ++k)
                      if (!bench::SendAll(fd, out.data(), up) || !bench::RecvAll(fd, in.data(), down)) return false;
                  return true;
              },
              [this](size_t, int fd) {
                  thread_local std::vector<uint8_t> out, in;
                  out.assign(down, 0x5A);
                  in.resize(up);
                  return bench::RecvAll(fd, in.data(), up) && bench::SendAll(fd, out.data(), down);
              })
    {
    }
    const size_t perTrip, down, up;
    bench::LoopbackCrew crew;
};

double Median(std::vector<double> v) { return bench::SpreadOf(std::move(v)).median; }


// Seconds of one job on `count` sites at once, over kRawJobs jobs in a row
// as a raw run makes the exchanges of kRawJobs jobs in a row.
double JobSeconds(Sites& s, size_t first, size_t count, bool& ok, std::vector<double>& cpuPerJob)
{
    const double c0 = bench::CpuSeconds();
    const auto t0 = Clock::now();
    for (size_t k = 0; k < kRawJobs; ++k) ok = s.RunAll(first, count) && ok;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count() / double(kRawJobs);
    cpuPerJob.push_back((bench::CpuSeconds() - c0) / double(kRawJobs * count));
    return wall;
}

// Seconds of one job's exchanges on every pair of a crew at once, over
// kRawJobs jobs in a row.
double RawJobSeconds(RawCrew& raw, size_t pairs, bool& ok, std::vector<double>& cpuPerJob)
{
    const double c0 = bench::CpuSeconds();
    const double seconds = raw.crew.Run(kRawJobs);
    cpuPerJob.push_back((bench::CpuSeconds() - c0) / double(kRawJobs * pairs));
    ok = seconds >= 0 && ok;
    return seconds / double(kRawJobs);
}

} // namespace

int main()
{
    bench::Watchdog watchdog("bench_sitejob", 900);
    if (!Project().Ok()) {
        std::printf("bench_sitejob: the demo project did not load: FAILED\n");
        return 1;
    }
    GDevMng().m_cfg.ReportAutoSave = 0;
    GDevMng().m_cfg.SysLogEnable = 0;
    // Site 0 runs alone; sites 1 to 16 run together.
    Sites s(17);
    if (!s.ok || !s.RunAll(0, 1) || !s.RunAll(1, 16)) {
        std::printf("bench_sitejob: simulated sites did not run: FAILED\n");
        return 1;
    }
    // The traffic of one job, from a site's record of it.
    s.sim.Site(0).ClearRecords();
    s.sites[0]->Run(66);
    g_traffic = Measure(s.sim.Site(0));
    std::printf("bench_sitejob: one job's traffic: %zu round trips, %zu bytes to the host, %zu bytes back\n",
                g_traffic.roundTrips, g_traffic.downBytes, g_traffic.upBytes);

    RawCrew raw1(1, g_traffic), raw16(16, g_traffic);
    bool ok = true;
    std::vector<double> t1, t16, r1, r16, scaling;
    std::vector<double> cpuJob1, cpuJob16, cpuRaw1, cpuRaw16;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> a, b, c, d;
        for (int k = 0; k < kSamples; ++k) {
            a.push_back(JobSeconds(s, 0, 1, ok, cpuJob1));
            b.push_back(RawJobSeconds(raw1, 1, ok, cpuRaw1));
            c.push_back(JobSeconds(s, 1, 16, ok, cpuJob16));
            d.push_back(RawJobSeconds(raw16, 16, ok, cpuRaw16));
        }
        t1.push_back(Median(a));
        r1.push_back(Median(b));
        t16.push_back(Median(c));
        r16.push_back(Median(d));
        scaling.push_back((t16.back() / t1.back()) / (r16.back() / r1.back()));
    }
    if (!ok) {
        std::printf("bench_sitejob: a job failed: FAILED\n");
        return 1;
    }
    bench::Show("bench_sitejob: Program on 1 site (median of jobs)", t1, 1e3, "ms");
    bench::Show("bench_sitejob: Program on 16 sites (median of jobs)", t16, 1e3, "ms");
    bench::Show("bench_sitejob: raw loopback, 1 pair, one job's exchanges", r1, 1e3, "ms");
    bench::Show("bench_sitejob: raw loopback, 16 pairs, one job's exchanges", r16, 1e3, "ms");
    bench::Show("bench_sitejob: processor time of a site's job, 1 site", cpuJob1, 1e3, "ms");
    bench::Show("bench_sitejob: processor time of a site's job, 16 sites", cpuJob16, 1e3, "ms");
    bench::Show("bench_sitejob: processor time of one pair's job exchanges, 1 pair", cpuRaw1, 1e3, "ms");
    bench::Show("bench_sitejob: processor time of one pair's job exchanges, 16 pairs", cpuRaw16, 1e3, "ms");
    bench::Judge("bench_sitejob: t16/t1 against raw loopback's 16/1", scaling, 1.2);
    return bench::ExitCode();
}
