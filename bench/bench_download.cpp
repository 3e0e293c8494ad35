// The full project download to 1, 4 and 16 simulated sites at once, each
// site on its own thread as the site panels run it. The project carries a
// 64 MiB image among its programmer files, so a download is bound by the
// bytes it moves; the sites share nothing but the (read-only) project, so
// the time for 16 against the time for 1 follows loopback bandwidth, which
// the same run measures with plain TCP transfers of the same sizes: one
// connection between two threads, and 16 connections at once.
//
// Bounds, printed at the end: 1 site within 3x plain TCP of the same
// bytes; 16 sites within 3x plain TCP of 16 times the bytes over 16
// connections; the scaling t16/t1 within 2x that of plain TCP; and the
// resident memory of the 16-site download growing by at most twice the
// project's device-file bytes plus 4 MiB per site (the files are sent from
// one shared mapping, not copied per site).
#include "BenchRatio.h"
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "project/CProjInfo.h"
#include "progsim/ProgSim.h"
#include "devlink/SITEINFO.h"
#include "site/SiteDownload.h"
#include "support/TempDir.h"
#include "LoopbackPairs.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kImageBytes = 64u << 20;
// Every device file of the project: the image, two FPGA files, the driver.
constexpr size_t kDeviceFileBytes = kImageBytes + (2u << 20) + (256u << 10);

std::map<int, std::vector<double>> g_download;  // sites -> seconds of each round
std::map<int, std::vector<double>> g_raw;
std::map<int, std::vector<double>> g_rssGrowth;  // sites -> growth in bytes of each round

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 unknown.
double StatusBytes(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    double kib = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
    std::fclose(f);
    return kib < 0 ? -1 : kib * 1024;
}

// Starts a new peak of resident memory at the present size; false when the
// system does not let the peak be reset.
bool ResetPeakRss()
{
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The loaded project, built once: its files in a folder of the run's own.
struct BenchProject {
    BenchProject()
    {
        if (folder.empty()) return;
        CProjInfo& p = GProjInfo();
        p.m_strProjName = "bench";
        p.m_strProjFilePath = CString(folder + "/bench.mpj");
        std::memcpy(p.m_header.devType, "ZT4700", 7);
        std::vector<char> image(kImageBytes);
        for (size_t i = 0; i < image.size(); i += 4096) image[i] = char(i >> 12);
        const std::pair<int, size_t> files[] = {{0, kImageBytes}, {1, 1u << 20}, {2, 1u << 20}, {3, 256u << 10}};
        for (auto [kind, size] : files) {
            std::string path = folder + "/file" + std::to_string(kind);
            std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(size));
            p.m_chipFiles.SetFile(kind, CString(path));
        }
        CSerial alv;
        std::vector<uint8_t> map(kImageBytes / 4096 / 8, 0xFF);  // one bit per 4 KiB block
        alv.SerialInBuff(uint32_t(map.size()), map.data());
        p.m_dataBuffer.LoadALVBuff(alv);
        p.m_options.m_checksum = 0x5A5A5A5A12345678ull;
        p.m_options.m_adapterEnMask = 0xFF;
        p.m_drvVoltage.m_present = 1;
        p.m_drvTime.m_present = 1;
        p.m_chipSN.m_mode = 1;
        GDevMng().m_cfg.AutoEn = 0;
    }
    ~BenchProject() { GProjInfo().Reset(); }
    support::TempDir dir{"mp_bench_download"};
    const std::string folder = dir.str();
};

BenchProject& Project()
{
    static BenchProject project;
    return project;
}

struct Sites {
    explicit Sites(int n)
    {
        progsim::SimConfig cfg;
        cfg.sites = n;
        cfg.firstAddress = "127.0.0.2";
        cfg.port = 0;
        cfg.model = "ZT4700";
        cfg.chipSize = 4096;
        ok = sim.Start(cfg);
        for (int i = 0; ok && i < n; ++i) {
            sim.Site(size_t(i)).SetRecordLimit(64);
            auto s = std::make_unique<SITEINFO>();
            s->strSN = sim.Site(size_t(i)).SerialNumber();
            s->strAlias = sim.Site(size_t(i)).Alias();
            s->strType = "ZT4700";
            s->strIP = sim.Site(size_t(i)).Address();
            s->wNetPort = sim.Site(size_t(i)).Port();
            s->dwLinkFlags = 2;
            s->dwStatus = 3;
            auto l = std::make_unique<CDevNet>();
            ok = l->Connect(s.get()) == 1;
            sites.push_back(std::move(s));
            links.push_back(std::move(l));
        }
    }
    ~Sites()
    {
        for (auto& l : links) l->Disconnect();
        sim.Stop();
    }
    progsim::Simulator sim;
    std::vector<std::unique_ptr<SITEINFO>> sites;
    std::vector<std::unique_ptr<CDevNet>> links;
    bool ok = false;
};

// n loopback connections, each moving the bytes of one download at once.
double RawSeconds(int n, size_t bytes)
{
    bench::LoopbackPairs pairs(n, false);
    const std::vector<int>& clients = pairs.hosts;
    const std::vector<int>& servers = pairs.programmers;
    std::vector<uint8_t> src(1u << 20, 0x5A);
    // Twice over the same connections, the faster counting: the downloads
    // run on connections that have carried data before, and a fresh
    // connection's first megabytes are slower.
    double secs = 1e9;
    for (int pass = 0; pass < 2; ++pass) {
        auto t0 = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                std::vector<uint8_t> sink(1u << 20);
                size_t got = 0;
                while (got < bytes) {
                    ssize_t r = recv(servers[size_t(i)], sink.data(), sink.size(), 0);
                    if (r <= 0) break;
                    got += size_t(r);
                }
            });
            threads.emplace_back([&, i] {
                for (size_t done = 0; done < bytes; done += src.size())
                    bench::SendAll(clients[size_t(i)], src.data(), std::min(src.size(), bytes - done));
            });
        }
        for (auto& t : threads) t.join();
        secs = std::min(secs, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return secs;
}

void BM_FullDownload(benchmark::State& state)
{
    const int n = int(state.range(0));
    if (Project().folder.empty()) {
        state.SkipWithError("no project folder");
        return;
    }
    Sites s(n);
    if (!s.ok) {
        state.SkipWithError("simulated sites did not start");
        return;
    }
    for (auto _ : state) {
        for (auto& site : s.sites) site->strProjChecksum.Empty();  // the whole project again
        std::vector<int> results(size_t(n), -1);
        std::vector<std::thread> threads;
        threads.reserve(size_t(n));
        const bool peak = ResetPeakRss();
        const double before = StatusBytes("VmRSS");
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] { results[size_t(i)] = DownloadProject(s.links[size_t(i)].get(), GProjInfo()); });
        for (auto& t : threads) t.join();
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const double after = StatusBytes("VmHWM");
        if (peak && before >= 0 && after >= 0) g_rssGrowth[n].push_back(after - before);
        for (int r : results)
            if (r != 0) state.SkipWithError("a download failed");
        g_download[n].push_back(secs);
        g_raw[n].push_back(RawSeconds(n, kDeviceFileBytes));
        state.SetIterationTime(secs);
    }
    state.counters["sites"] = n;
}
BENCHMARK(BM_FullDownload)->Arg(1)->Arg(4)->Arg(16)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_download", 1200);
    bench::RunBenchmarks(argc, argv, nullptr);
    if (!g_download.count(1) || !g_download.count(16)) {
        std::printf("bench_download: missing measurement: FAILED\n");
        return 1;
    }
    const std::vector<double>&t1 = g_download[1], &t16 = g_download[16], &r1 = g_raw[1], &r16 = g_raw[16];
    std::printf("bench_download: full download of a project with %.2f MiB of device files\n",
                double(kDeviceFileBytes) / (1 << 20));
    for (int n : {1, 4, 16}) {
        bench::Rounds r;
        for (size_t i = 0; i < std::min(g_download[n].size(), g_raw[n].size()); ++i)
            r.Add(g_download[n][i], g_raw[n][i]);
        const std::string what = "bench_download: " + std::to_string(n) + " site(s) vs plain loopback TCP of the same "
                                 "bytes over as many connections";
        if (n == 4) {
            bench::Show(what.c_str(), r.Ratios(), 1, "x");
            continue;
        }
        r.Judge(what.c_str(), 3.0);
    }
    // Scaling: round by round, t16/t1 against the plain TCP's 16/1.
    std::vector<double> scaling;
    for (size_t i = 0; i < std::min({t1.size(), t16.size(), r1.size(), r16.size()}); ++i)
        scaling.push_back((t16[i] / t1[i]) / (r16[i] / r1[i]));
    bench::Judge("bench_download: t16/t1 against plain loopback TCP's 16/1 (no lock between sites)", scaling, 2.0);
    const double bound = 2.0 * double(kDeviceFileBytes) + 16.0 * (4u << 20);
    if (g_rssGrowth[16].empty())
        std::printf("bench_download: peak resident memory of the 16-site download: not measurable here\n");
    else
        bench::JudgeAtMost("bench_download: peak resident memory growth of the 16-site download (twice the device "
                           "files plus 4 MiB a site)",
                           g_rssGrowth[16], bound, 1.0 / (1 << 20), "MiB");
    return bench::ExitCode();
}
