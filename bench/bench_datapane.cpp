// DataPane and SumCalc against their physical bounds, measured in the same
// run: sequential 64 KiB writes and reads of 1 GiB against memcpy of the same
// bytes in memory (bound: under 4x); creating an 8 GiB set against zero-
// filling 8 GiB (it must cost next to nothing, in time and in resident
// memory); SumCalc's CRC-32 over 256 MiB against zlib's crc32 (under 1.5x).
// The backing files go to a folder of the run's own in the temporary folder
// ($TMPDIR when set).
#include "common/platform/AppDir.h"
#include "common/abi/DataPaneApi.h"
#include "common/platform/DynLib.h"
#include "SumCalc/SumCalcApi.h"
#include "support/MemBuffer.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string BinDir()
{
    const char* bin = getenv("MP_BIN_DIR");
    return bin ? bin : AppDir() + "/../bin";
}

double ResidentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

struct DataPane {
    DataPane()
    {
        module = LoadLibrary((BinDir() + "/DataPane.so").c_str());
        if (!module) return;
        alone = GetProc<PFN_CreateBufferAlone>(module, "CreateBufferAlone");
        del = GetProc<PFN_DeleteBuffer>(module, "DeleteBuffer");
        read = GetProc<PFN_ReadBuffer>(module, "ReadBuffer");
        write = GetProc<PFN_WriteBuffer>(module, "WriteBuffer");
    }
    HMODULE module = nullptr;
    PFN_CreateBufferAlone alone = nullptr;
    PFN_DeleteBuffer del = nullptr;
    PFN_ReadBuffer read = nullptr;
    PFN_WriteBuffer write = nullptr;
};

constexpr uint64_t kGiB = 1ull << 30;
constexpr int kChunk = 64 * 1024;

void BM_DataPaneWriteRead1GiB(benchmark::State& state)
{
    DataPane dp;
    if (!dp.alone) {
        state.SkipWithError("DataPane.so not loaded");
        return;
    }
    support::TempDir tmp("dp-bench");
    const std::string dir = tmp.str();
    std::vector<uint8_t> chunk(kChunk), back(kChunk);
    for (int i = 0; i < kChunk; ++i) chunk[size_t(i)] = uint8_t(i * 13);
    // Left untouched, so the first pass of both sides starts on fresh pages.
    std::unique_ptr<uint8_t[]> memory(new uint8_t[kGiB]);
    HMULTIBUF h = nullptr;

    double dpCold = 0, memCold = 0, dpWarm = 0, memWarm = 0;
    bool first = true;
    for (auto _ : state) {
        if (first && dp.alone(nullptr, CString(dir), kGiB, 0xFF, &h) != 0) {
            state.SkipWithError("CreateBufferAlone failed");
            break;
        }
        auto t0 = Clock::now();
        for (uint64_t a = 0; a < kGiB; a += kChunk) dp.write(&h, a, chunk.data(), kChunk);
        for (uint64_t a = 0; a < kGiB; a += kChunk) {
            dp.read(&h, a, back.data(), kChunk);
            benchmark::DoNotOptimize(back.data());
        }
        auto t1 = Clock::now();
        for (uint64_t a = 0; a < kGiB; a += kChunk) memcpy(memory.get() + a, chunk.data(), kChunk);
        benchmark::ClobberMemory();
        for (uint64_t a = 0; a < kGiB; a += kChunk) {
            memcpy(back.data(), memory.get() + a, kChunk);
            benchmark::DoNotOptimize(back.data());
        }
        auto t2 = Clock::now();
        (first ? dpCold : dpWarm) += Seconds(t0, t1);
        (first ? memCold : memWarm) += Seconds(t1, t2);
        first = false;
    }
    if (h) dp.del(&h);
    const double warmRuns = double(state.iterations() - 1);
    if (warmRuns > 0) {
        dpWarm /= warmRuns;
        memWarm /= warmRuns;
        state.counters["datapane_s"] = dpWarm;
        state.counters["memcpy_s"] = memWarm;
        state.counters["ratio"] = dpWarm / memWarm;
        state.counters["ratio_first"] = dpCold / memCold;
        printf("DataPane 1 GiB write+read in 64 KiB calls: %.3f s, memcpy %.3f s, ratio %.2f (bound 4); "
               "first pass on fresh memory: %.3f s vs %.3f s, ratio %.2f\n",
               dpWarm, memWarm, dpWarm / memWarm, dpCold, memCold, dpCold / memCold);
    }
}
BENCHMARK(BM_DataPaneWriteRead1GiB)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_DataPaneCreate8GiB(benchmark::State& state)
{
    DataPane dp;
    if (!dp.alone) {
        state.SkipWithError("DataPane.so not loaded");
        return;
    }
    support::TempDir tmp("dp-bench");
    const std::string dir = tmp.str();
    // What zero-filling would cost: memset bandwidth measured on 256 MiB.
    std::vector<uint8_t> sample(256u << 20, 1);
    auto m0 = Clock::now();
    memset(sample.data(), 0, sample.size());
    benchmark::DoNotOptimize(sample.data());
    double zeroFill8GiB = Seconds(m0, Clock::now()) * 32;
    sample = {};

    double create = 0, rssGrowth = 0;
    for (auto _ : state) {
        HMULTIBUF h = nullptr;
        double before = ResidentMiB();
        auto t0 = Clock::now();
        int r = dp.alone(nullptr, CString(dir), 8 * kGiB, 0xFF, &h);
        auto t1 = Clock::now();
        rssGrowth = std::max(rssGrowth, ResidentMiB() - before);
        if (r != 0) {
            state.SkipWithError("CreateBufferAlone failed");
            break;
        }
        create += Seconds(t0, t1);
        dp.del(&h);
    }
    create /= double(state.iterations());
    state.counters["create_ms"] = create * 1e3;
    state.counters["rss_growth_MiB"] = rssGrowth;
    state.counters["ratio_to_zero_fill"] = create / zeroFill8GiB;
    printf("DataPane 8 GiB set: created in %.3f ms, resident memory grew %.2f MiB; "
           "zero-filling 8 GiB would take %.0f ms (ratio %.5f)\n",
           create * 1e3, rssGrowth, zeroFill8GiB * 1e3, create / zeroFill8GiB);
}
BENCHMARK(BM_DataPaneCreate8GiB)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SumCalcCrc32_256MiB(benchmark::State& state)
{
    HMODULE m = LoadLibrary((BinDir() + "/SumCalc.so").c_str());
    auto cal = m ? GetProc<PFN_Std_Checksum_Cal>(m, "Std_Checksum_Cal") : nullptr;
    auto fin = m ? GetProc<PFN_Get_CRC32sum>(m, "Get_CRC32sum") : nullptr;
    if (!cal || !fin) {
        state.SkipWithError("SumCalc.so not loaded");
        return;
    }
    std::vector<uint8_t> bytes(256u << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
    support::MemBuffer data(bytes);
    data.recordCalls = false;
    Std_Checksum_Ctx ctx {};
    ctx.kind = STDCHK_CRC32;
    ctx.data = &data;

    double ours = 0, zlib = 0;
    bool same = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint32_t counter = 0;
        uint64_t reg = cal(&ctx, 0, uint32_t(bytes.size()), 0, 0xFF, &counter, 0);
        uint32_t crc = fin(uint32_t(reg), &counter);
        auto t1 = Clock::now();
        uint32_t z = uint32_t(crc32_z(0, bytes.data(), bytes.size()));
        auto t2 = Clock::now();
        same = same && crc == z;
        ours += Seconds(t0, t1);
        zlib += Seconds(t1, t2);
    }
    FreeLibrary(m);
    if (!same) state.SkipWithError("CRC-32 differs from zlib");
    state.counters["sumcalc_s"] = ours / double(state.iterations());
    state.counters["zlib_s"] = zlib / double(state.iterations());
    state.counters["ratio"] = ours / zlib;
    printf("SumCalc CRC-32 over 256 MiB: %.1f ms, zlib crc32 %.1f ms, ratio %.2f (bound 1.5)\n",
           ours * 1e3 / double(state.iterations()), zlib * 1e3 / double(state.iterations()), ours / zlib);
}
BENCHMARK(BM_SumCalcCrc32_256MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
