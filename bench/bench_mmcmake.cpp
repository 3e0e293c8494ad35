// A master card made from a 256 MiB mostly-data file (separated files,
// data segments only, image file written) onto the eMMC card of a simulated
// site over loopback TCP, against a plain copy of the same file in the same
// run. The make reads the file twice (analysis, programming), moves it over
// the link and has the card verify it. Bound: ratio at most 5 (wall time,
// fastest repetition).
#include "MmcBuilder/CMakeDetail.h"
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "site/CMCardSites.h"
#include "support/TempDir.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFileBytes = 256u << 20;

struct Rig {
    Rig()
    {
        path = dir / "system.img";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::vector<uint8_t> chunk(1u << 20);
        uint32_t x = 1;
        for (size_t mib = 0; mib < kFileBytes >> 20; ++mib) {
            if (mib % 32 == 31)
                std::fill(chunk.begin(), chunk.end(), 0xFF);
            else
                for (auto& b : chunk) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        }
        if (std::fclose(f) != 0) return;
        progsim::SimConfig cfg;
        cfg.firstAddress = "127.0.0.2";
        cfg.port = 0;
        cfg.udpPort = -1;
        cfg.model = "ZT4700";
        cfg.chipSize = 4096;
        if (!sim.Start(cfg)) return;
        sim.Site(0).SetRecordLimit(64);
        uint32_t gpp[4] = {0, 0, 0, 0};
        sim.Site(0).EmmcCard().SetSizes(512, 32, gpp);
        // The simulated card's memory exists before the rounds: the first
        // one would otherwise wait for the system to give the card its pages.
        sim.Site(0).EmmcCard().Reserve(kFileBytes);
        site.strSN = sim.Site(0).SerialNumber();
        site.strType = "ZT4700";
        site.strIP = sim.Site(0).Address();
        site.wNetPort = sim.Site(0).Port();
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        if (link.Connect(&site) != 1) return;
        prog.customCommand = [](MmcIProg* r, uint32_t tag, uint32_t len, const uint8_t* data) {
            auto* self = static_cast<Rig*>(r->device);
            return self->sites.CustomDoCmd(&self->link, tag, data, len);
        };
        prog.registerTagHandler = [](MmcIProg* r, uint32_t tag, void* ctx, MmcTagHandler h) {
            auto* self = static_cast<Rig*>(r->device);
            return self->sites.RegisterTagHandler(&self->link, tag, ctx, h);
        };
        prog.device = this;
        detail.SetIProg(&prog);
        detail.SetLibraryFolder(dir.str());
        ok = true;
    }
    ~Rig()
    {
        link.Disconnect();
        sim.Stop();
    }
    support::TempDir dir{"mp_bench_mmcmake"};
    std::string path;
    progsim::Simulator sim;
    SITEINFO site;
    CDevNet link;
    CMCardSites sites{GDevMng()};
    MmcIProg prog{};
    CMakeDetail detail;
    bool ok = false;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_MasterCard(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("no simulated site");
        return;
    }
    const std::string job = "{\"Platform\":\"SeperatedBin\",\"Files\":[{\"FilePath\":\"" + rig.path +
                            "\",\"LoadAddr\":\"0x0\",\"Partition\":\"USER\"}]}";
    const std::string image = rig.dir / "card.emimg";
    for (auto _ : state) {
        if (rig.detail.MakeMcard(job.c_str(), image.c_str()) != 0) state.SkipWithError("make failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_FileCopy(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) {
        state.SkipWithError("no file");
        return;
    }
    std::unique_ptr<uint8_t[]> buf(new uint8_t[1u << 20]);
    const std::string copy = rig.dir / "copy.img";
    for (auto _ : state) {
        FILE* in = std::fopen(rig.path.c_str(), "rb");
        FILE* out = std::fopen(copy.c_str(), "wb");
        size_t n;
        while ((n = std::fread(buf.get(), 1, 1u << 20, in)) > 0) std::fwrite(buf.get(), 1, n, out);
        std::fclose(in);
        std::fclose(out);
        unlink(copy.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

BENCHMARK(BM_MasterCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FileCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_mmcmake", 900);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("master card of 256 MiB vs file copy", "BM_MasterCard", "BM_FileCopy", 5.0, true);
    return bench::ExitCode();
}
