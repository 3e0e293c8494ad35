// Firmware update: a 16 MiB firmware file to one simulated site against the
// same file to 8 sites at once, each site's download on its own thread over
// its own link. Nothing is shared between the downloads but the file, so 8
// sites may take only as much longer than one as loopback TCP itself does:
// the run measures that bound too, with 1 and 8 pairs of threads moving the
// same bytes in the same 32 KiB request-reply steps.
#include "devlink/CDevNet.h"
#include "devlink/FirmwareDownload.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "support/TempDir.h"

#include "LoopbackPairs.h"

#include <benchmark/benchmark.h>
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
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileSize = 16u << 20;
// One block command on the wire: the block, the message fields and the
// package framing; the answer: the message fields and the framing.
constexpr size_t kBlockWire = kFirmwareBlockSize + 24 + 23;
constexpr size_t kAnswerWire = 24 + 23;

std::map<int, double> g_download;  // sites -> best seconds
std::map<int, double> g_raw;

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
    // One download on every site at once; false when one failed.
    bool RunAll()
    {
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (auto& l : links)
            threads.emplace_back([&, link = l.get()] {
                if (DownloadFirmware(link, CString(FirmwareFile())) != 0) ++failed;
            });
        for (auto& t : threads) t.join();
        return failed == 0;
    }
    progsim::Simulator sim;
    std::vector<std::unique_ptr<SITEINFO>> records;
    std::vector<std::unique_ptr<CDevNet>> links;
    bool ok = false;
};

// n pairs of threads over loopback: the host side sends each 32 KiB block
// and waits for the short answer, as the download does.
double RawSeconds(int n)
{
    const size_t steps = kFileSize / kFirmwareBlockSize;
    bench::LoopbackPairs pairs(n);
    return pairs.RunAll(
        [&](size_t, int fd) {
            std::vector<uint8_t> block(kBlockWire, 0x5A), answer(kAnswerWire);
            for (size_t k = 0; k < steps; ++k)
                if (!bench::SendAll(fd, block.data(), block.size()) || !bench::RecvAll(fd, answer.data(), answer.size()))
                    return;
        },
        [&](size_t, int fd) {
            std::vector<uint8_t> block(kBlockWire), answer(kAnswerWire, 0xA5);
            for (size_t k = 0; k < steps; ++k)
                if (!bench::RecvAll(fd, block.data(), block.size()) || !bench::SendAll(fd, answer.data(), answer.size()))
                    return;
        });
}

void BM_FirmwareSites(benchmark::State& state)
{
    const int n = int(state.range(0));
    FirmwareFile();
    Sites s(n);
    if (!s.ok) {
        state.SkipWithError("the simulated sites did not start");
        return;
    }
    double best = 1e9, raw = 1e9;
    for (auto _ : state) {
        if (!s.Reconnect()) {
            state.SkipWithError("a link did not open");
            break;
        }
        const auto t0 = Clock::now();
        if (!s.RunAll()) state.SkipWithError("a download failed");
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, secs);
        raw = std::min(raw, RawSeconds(n));
        state.SetIterationTime(secs);
    }
    g_download[n] = best;
    g_raw[n] = raw;
    state.counters["sites"] = n;
    state.counters["MiB_per_s"] = double(n) * double(kFileSize) / double(1 << 20) / best;
}
BENCHMARK(BM_FirmwareSites)->Arg(1)->Arg(8)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_download.count(1) && g_download.count(8)) {
        const double t1 = g_download[1], t8 = g_download[8], r1 = g_raw[1], r8 = g_raw[8];
        std::printf("bench_firmware: 16 MiB to 1 site %.1f ms, to 8 sites %.1f ms: t8/t1 %.2f; "
                    "raw loopback pairs 1 %.1f ms, 8 %.1f ms: %.2f\n",
                    t1 * 1e3, t8 * 1e3, t8 / t1, r1 * 1e3, r8 * 1e3, r8 / r1);
        const double ratio = (t8 / t1) / (r8 / r1);
        std::printf("bench_firmware: ratio of the two %.2f (bound 1.2) %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER");
    }
    return 0;
}
