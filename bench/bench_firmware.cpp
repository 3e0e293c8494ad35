// Firmware update: a 16 MiB firmware file to one simulated site, and the
// same file to 8 sites at once, each site's download on its own worker over
// its own link. A block is one command whose answer is read before the next
// block goes (a non-zero status ends the download at once, and a programmer
// may send requests before its answer), so the reference is the same bytes
// in the same 32 KiB request-reply steps over plain loopback TCP, on 1 and
// on 8 connections. Its threads live as the measured ones do (a programmer
// end's thread for the whole bench, as a simulated site's; the host end's
// connection new for every run, as a download's link is) and both sides'
// host ends run on a worker per site that lasts the whole bench, as the
// site workers do: with threads new for every run, the one-connection
// reference was at times ten times slower than the download it was set
// against, and 8 against 1 swung by half either way. Bounds, on the median
// of the rounds: one site within 4x the reference in processor time (of
// both ends: the exchanges are latency-bound, and on a busy machine their
// wall time is the scheduler's); 8 sites may take only as much longer than
// one as the reference does (within 1.2x), nothing being shared between
// the downloads but the file.
#include "devlink/CDevNet.h"
#include "devlink/FirmwareDownload.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "support/TempDir.h"

#include "LoopbackPeers.h"
#include "Workers.h"

#include "BenchRatio.h"
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileSize = 16u << 20;
// One block command on the wire: the block, the message fields and the
// package framing; the answer: the message fields and the framing.
constexpr size_t kBlockWire = kFirmwareBlockSize + 24 + 23;
constexpr size_t kAnswerWire = 24 + 23;

// One site's download against the same blocks in request-reply steps over
// loopback: each block is one command whose answer must be read before the
// next block goes (its status decides whether the download goes on). The
// download also carries the simulated programmer's own work per block
// (decoding, keeping the block, encoding its answer), which the reference
// does not have.
constexpr double kSingleBound = 4.0;

support::TempDir& Folder()
{
    static support::TempDir dir("benchfw");
    return dir;
}

const std::string& FirmwareFile()
{
    static const std::string path = [] {
        std::vector<uint8_t> bytes(kFileSize);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 12));
        std::memcpy(bytes.data(), "QJMP", 4);
        const std::string p = Folder() / "mp.bin";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }();
    return path;
}

struct Sites {
    explicit Sites(int n)
    {
        progsim::SimConfig cfg;
        cfg.sites = n;
        cfg.firstAddress = "127.0.0.2";
        cfg.port = 0;
        cfg.udpPort = -1;
        ok = sim.Start(cfg);
        for (int i = 0; ok && i < n; ++i) {
            // The site keeps of every block only what the record keeps (the
            // restart reads the first block's header): its own work per
            // block is receiving it, as the reference's is.
            sim.Site(size_t(i)).SetRecordLimit(64);
            auto s = std::make_unique<SITEINFO>();
            s->strSN = sim.Site(size_t(i)).SerialNumber();
            s->strIP = sim.Site(size_t(i)).Address();
            s->wNetPort = sim.Site(size_t(i)).Port();
            s->dwLinkFlags = 2;
            records.push_back(std::move(s));
            links.push_back(std::make_unique<CDevNet>());
        }
    }
    ~Sites()
    {
        for (auto& l : links) l->Disconnect();
        sim.Stop();
    }
    // The links opened again (every finished download restarts its site).
    bool Reconnect()
    {
        for (size_t i = 0; i < links.size(); ++i) {
            links[i]->Disconnect();
            sim.Site(i).ClearRecords();
            if (links[i]->Connect(records[i].get()) != 1) return false;
        }
        return true;
    }
    // One download on every site at once, each on its site's worker; false
    // when one failed.
    bool RunAll()
    {
        // Made at the first run, after every simulated site's thread, as a
        // site's worker comes after its programmer (made first, the 8-site
        // runs measured slower against the reference).
        if (!workers) workers.emplace(links.size());
        const CString path(FirmwareFile());
        return workers->RunEach([&](size_t i) { return DownloadFirmware(links[i].get(), path) == 0; });
    }
    progsim::Simulator sim;
    std::vector<std::unique_ptr<SITEINFO>> records;
    std::vector<std::unique_ptr<CDevNet>> links;
    std::optional<bench::Workers> workers;
    bool ok = false;
};

// The programmer's end of the reference: a thread per pair for as long as
// the bench runs, as a simulated site has, taking each 32 KiB block and
// answering it.
bench::LoopbackPeers::Side AnswerBlocks()
{
    return [](size_t, int fd) {
        thread_local std::vector<uint8_t> block(kBlockWire), answer(kAnswerWire, 0xA5);
        return bench::RecvAll(fd, block.data(), block.size()) && bench::SendAll(fd, answer.data(), answer.size());
    };
}

// The host's end: every block sent and its short answer awaited.
bool SendBlocks(int fd)
{
    std::vector<uint8_t> block(kBlockWire, 0x5A), answer(kAnswerWire);
    for (size_t k = 0; k < kFileSize / kFirmwareBlockSize; ++k)
        if (!bench::SendAll(fd, block.data(), block.size()) || !bench::RecvAll(fd, answer.data(), answer.size()))
            return false;
    return true;
}


// Wall and processor seconds (of the whole process: the host's threads and
// the programmer's, or both ends of the raw pairs) of one run.
struct Cost {
    double wall = 0, cpu = 0;
};

Cost Download(Sites& s, bool& ok)
{
    if (!s.Reconnect()) {
        ok = false;
        return {};
    }
    const double c0 = bench::CpuSeconds();
    const auto t0 = Clock::now();
    ok = s.RunAll() && ok;
    return {std::chrono::duration<double>(Clock::now() - t0).count(), bench::CpuSeconds() - c0};
}

// The reference's host ends: a new connection per pair for every run, as a
// download's link is, each on its pair's worker.
struct RawSites {
    explicit RawSites(size_t n) : peers(int(n), AnswerBlocks()), workers(n) {}
    bench::LoopbackPeers peers;
    bench::Workers workers;
};

Cost Raw(RawSites& raw, bool& ok)
{
    std::vector<int> fds;
    for (size_t i = 0; i < raw.workers.Count(); ++i) fds.push_back(raw.peers.Connect(i));
    const double c0 = bench::CpuSeconds();
    const auto t0 = Clock::now();
    const bool sent = raw.workers.RunEach([&](size_t i) { return fds[i] >= 0 && SendBlocks(fds[i]); });
    const Cost cost{std::chrono::duration<double>(Clock::now() - t0).count(), bench::CpuSeconds() - c0};
    for (int fd : fds)
        if (fd >= 0) close(fd);
    ok = sent && ok;
    return cost;
}

// A measurement is the median of kRuns: a download is a few milliseconds
// of latency-bound exchanges, which one descheduling can double. The four
// measurements of a round take their runs in turns (1 site, 1 raw pair,
// 8 sites, 8 raw pairs, and again), so that a change in the machine's
// other load falls on all four alike.
constexpr int kRuns = 11;
constexpr size_t kRounds = 9;

Cost Median(const std::vector<Cost>& runs)
{
    std::vector<double> wall, cpu;
    for (const Cost& c : runs) {
        wall.push_back(c.wall);
        cpu.push_back(c.cpu);
    }
    return {bench::SpreadOf(wall).median, bench::SpreadOf(cpu).median};
}

} // namespace

int main()
{
    bench::Watchdog watchdog("bench_firmware", 900);
    FirmwareFile();
    Sites one(1), eight(8);
    RawSites rawOne(1), rawEight(8);
    if (!one.ok || !eight.ok) {
        std::printf("bench_firmware: the simulated sites did not start: FAILED\n");
        return 1;
    }
    bool ok = true;
    bench::Rounds single, singleWall, eightWall;
    std::vector<double> scaling;
    // More rounds than the least: the judged median of the rounds' ratios
    // then rests on more than one or two rounds the machine disturbed.
    for (size_t round = 0; round < kRounds; ++round) {
        std::vector<Cost> a, b, c, d;
        for (int k = 0; k < kRuns; ++k) {
            a.push_back(Download(one, ok));
            b.push_back(Raw(rawOne, ok));
            c.push_back(Download(eight, ok));
            d.push_back(Raw(rawEight, ok));
        }
        const Cost t1 = Median(a), r1 = Median(b), t8 = Median(c), r8 = Median(d);
        single.Add(t1.cpu, r1.cpu);
        singleWall.Add(t1.wall, r1.wall);
        eightWall.Add(t8.wall, r8.wall);
        scaling.push_back((t8.wall / t1.wall) / (r8.wall / r1.wall));
    }
    if (!ok) {
        std::printf("bench_firmware: a download or a reference run failed: FAILED\n");
        return 1;
    }
    const bench::Spread m1 = singleWall.Measured(), m8 = eightWall.Measured(), q1 = singleWall.Reference(),
                        q8 = eightWall.Reference();
    std::printf("bench_firmware: wall time, medians of the rounds: 1 site %.2f ms, 8 sites %.2f ms; reference 1 "
                "connection %.2f ms, 8 connections %.2f ms\n",
                m1.median * 1e3, m8.median * 1e3, q1.median * 1e3, q8.median * 1e3);
    bench::Show("bench_firmware: 16 MiB to 1 site vs request-reply loopback of the same blocks, wall time",
                singleWall.Ratios(), 1, "x");
    single.Judge("bench_firmware: 16 MiB to 1 site vs request-reply loopback of the same blocks, CPU time",
                 kSingleBound);
    bench::Judge("bench_firmware: t8/t1 against request-reply loopback's 8/1", scaling, 1.2);
    return bench::ExitCode();
}
