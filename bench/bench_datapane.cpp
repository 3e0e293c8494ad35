// DataPane and SumCalc against their physical bounds, measured in the same
// run: sequential 64 KiB writes and reads of 1 GiB against memcpy of the same
// bytes in memory (bound: under 4x); creating an 8 GiB set against zero-
// filling 8 GiB (it must cost next to nothing, in time and in resident
// memory); SumCalc's CRC-32 over 256 MiB against zlib's crc32 (under 1.5x).
// The backing files go to a folder of the run's own in the temporary folder
// ($TMPDIR when set).
#include "BenchRatio.h"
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

// MP_BIN_DIR wins whenever it is set, even to an empty string; otherwise the path is taken
// relative to AppDir().
std::string BinDir()
{
    const char* bin = getenv("MP_BIN_DIR");
    return bin ? bin : AppDir() + "/../bin";
}

// The second field of statm counts resident pages, so 2560 pages of 4096 bytes give 10 MiB. The
// result is 0 when the file can't be opened or parsed.
double ResidentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The loaded library with the entry points the benchmarks call. The pointers stay null when the
// library does not load, so callers test alone before going on.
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

// 64 bits wide, so that 8 * kGiB and the byte offsets do not overflow.
constexpr uint64_t kGiB = 1ull << 30;
// Divides 1 GiB evenly: each pass over the set is 16384 calls, with no short chunk at the end.
constexpr int kChunk = 64 * 1024;

// One set and one plain buffer serve every iteration. Only the first iteration meets fresh pages,
// so its times are kept apart from the warm rounds that are judged.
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

    double dpCold = 0, memCold = 0;
    bench::Rounds warm;
    bool first = true;
    for (auto _ : state) {
        // The set is created in the first iteration only, before t0, so creation never counts in
        // the write and read times.
        if (first && dp.alone(nullptr, CString(dir), kGiB, 0xFF, &h) != 0) {
            state.SkipWithError("CreateBufferAlone failed");
            break;
        }
        auto t0 = Clock::now();
        for (uint64_t a = 0; a < kGiB; a += kChunk) dp.write(&h, a, chunk.data(), kChunk);
        for (uint64_t a = 0; a < kGiB; a += kChunk) {
            dp.read(&h, a, back.data(), kChunk);
            // Keeps the compiler from dropping a read whose result nothing else uses.
            benchmark::DoNotOptimize(back.data());
        }
        auto t1 = Clock::now();
        // The same order as above, the whole 1 GiB written before any of it is read, so both sides
        // walk memory alike.
        for (uint64_t a = 0; a < kGiB; a += kChunk) memcpy(memory.get() + a, chunk.data(), kChunk);
        // Makes the compiler treat the copied bytes as observed, so the writes can't be optimized
        // away.
        benchmark::ClobberMemory();
        for (uint64_t a = 0; a < kGiB; a += kChunk) {
            memcpy(back.data(), memory.get() + a, kChunk);
            benchmark::DoNotOptimize(back.data());
        }
        auto t2 = Clock::now();
        if (first) {
            dpCold = Seconds(t0, t1);
            memCold = Seconds(t1, t2);
        } else {
            warm.Add(Seconds(t0, t1), Seconds(t1, t2));
        }
        first = false;
    }
    if (h) dp.del(&h);
    // The first pass also pays for fresh pages on both sides; shown, not judged.
    printf("DataPane 1 GiB write+read in 64 KiB calls, first pass on fresh memory: %.3f s vs memcpy %.3f s, "
           "ratio %.2f\n",
           dpCold, memCold, memCold > 0 ? dpCold / memCold : 0.0);
    warm.Judge("DataPane 1 GiB write+read in 64 KiB calls vs memcpy", 4.0);
}
// Six iterations give one cold pass and five warm rounds.
BENCHMARK(BM_DataPaneWriteRead1GiB)->Iterations(6)->Unit(benchmark::kMillisecond);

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
    // 256 MiB times 32 is 8 GiB: a memset of 25 ms stands for 800 ms.
    double zeroFill8GiB = Seconds(m0, Clock::now()) * 32;
    sample = {};

    std::vector<double> create, ratio;
    double rssGrowth = 0;
    for (auto _ : state) {
        HMULTIBUF h = nullptr;
        double before = ResidentMiB();
        auto t0 = Clock::now();
        int r = dp.alone(nullptr, CString(dir), 8 * kGiB, 0xFF, &h);
        auto t1 = Clock::now();
        // Read after t1, so the look into /proc is not timed. The largest growth of all rounds is
        // kept, and a round in which memory shrank counts as 0.
        rssGrowth = std::max(rssGrowth, ResidentMiB() - before);
        if (r != 0) {
            state.SkipWithError("CreateBufferAlone failed");
            break;
        }
        create.push_back(Seconds(t0, t1));
        ratio.push_back(Seconds(t0, t1) / zeroFill8GiB);
        // Deleted in every round, outside the t0 to t1 span, so each creation is measured without
        // the earlier sets still held.
        dp.del(&h);
    }
    state.counters["rss_growth_MiB"] = rssGrowth;
    printf("DataPane 8 GiB set: resident memory grew at most %.2f MiB; zero-filling 8 GiB would take %.0f ms\n",
           rssGrowth, zeroFill8GiB * 1e3);
    bench::Show("DataPane 8 GiB set, creation time", create, 1e3, "ms");
    bench::Show("DataPane 8 GiB set, creation against zero-filling 8 GiB", ratio, 1, "x");
}
BENCHMARK(BM_DataPaneCreate8GiB)->Iterations(20)->Unit(benchmark::kMillisecond);

// Each round times cal and fin together, as fin turns the register and counter left by cal into
// the final CRC, then times zlib over the same bytes.
void BM_SumCalcCrc32_256MiB(benchmark::State& state)
{
    HMODULE m = LoadLibrary((BinDir() + "/SumCalc.so").c_str());
    // A library that fails to load leaves both pointers null, so one test below covers that and a
    // failed lookup.
    auto cal = m ? GetProc<PFN_Std_Checksum_Cal>(m, "Std_Checksum_Cal") : nullptr;
    auto fin = m ? GetProc<PFN_Get_CRC32sum>(m, "Get_CRC32sum") : nullptr;
    if (!cal || !fin) {
        state.SkipWithError("SumCalc.so not loaded");
        return;
    }
    std::vector<uint8_t> bytes(256u << 20);
    // Takes bits 13 to 20 of the product, which fits in 64 bits for every index here; index 1
    // gives 0xBB.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
    support::MemBuffer data(bytes);
    data.recordCalls = false;
    Std_Checksum_Ctx ctx {};
    ctx.kind = STDCHK_CRC32;
    ctx.data = &data;

    bench::Rounds rounds;
    bool same = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Starts from 0 in every round, since cal and fin both receive its address.
        uint32_t counter = 0;
        uint64_t reg = cal(&ctx, 0, uint32_t(bytes.size()), 0, 0xFF, &counter, 0);
        uint32_t crc = fin(uint32_t(reg), &counter);
        auto t1 = Clock::now();
        uint32_t z = uint32_t(crc32_z(0, bytes.data(), bytes.size()));
        auto t2 = Clock::now();
        // Stays false after one mismatch, whatever later rounds give.
        same = same && crc == z;
        rounds.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    // Only after the loop, because cal and fin point into the library.
    FreeLibrary(m);
    // A wrong checksum fails the run and returns before its speed is judged.
    if (!same) {
        state.SkipWithError("CRC-32 differs from zlib");
        bench::AllHeld() = false;
        return;
    }
    rounds.Judge("SumCalc CRC-32 over 256 MiB vs zlib crc32", 1.5);
}
BENCHMARK(BM_SumCalcCrc32_256MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCH_MAIN("bench_datapane", 900)
