// Reading 64 MiB of 32-bit values out of a byte stream, against the
// physical bound of copying 64 MiB with memcpy: as a parser of a run of
// known length reads it (one checked read of the run, then the values
// used), judged; and value by value, as records are read field by field,
// shown beside it. Field by field, most of the time goes to giving the
// consumed memory back as the stream is read (moving the unread half down
// and shrinking the block), not to the bounds checks.
#include "BenchRatio.h"
#include "common/CSerial.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kBytes = 64u << 20;

std::vector<uint8_t>& Source()
{
    static std::vector<uint8_t> v = [] {
        std::vector<uint8_t> b(kBytes);
        for (uint32_t i = 0; i < kBytes; ++i) b[i] = uint8_t(i * 131 + 7);
        return b;
    }();
    return v;
}

void BM_Memcpy64MiB(benchmark::State& state)
{
    const auto& src = Source();
    std::vector<uint8_t> dst(kBytes, 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_SerialParse64MiB(benchmark::State& state)
{
    const auto& src = Source();
    std::vector<uint32_t> values(kBytes / 4, 1);
    for (auto _ : state) {
        state.PauseTiming();
        CSerial s(src.data(), kBytes);
        state.ResumeTiming();
        s.SerialOutValues(kBytes / 4, values.data());
        uint32_t sum = 0;
        for (uint32_t v : values) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_SerialFields64MiB(benchmark::State& state)
{
    const auto& src = Source();
    for (auto _ : state) {
        state.PauseTiming();
        CSerial s(src.data(), kBytes);
        state.ResumeTiming();
        uint32_t sum = 0, v = 0;
        for (uint32_t i = 0; i < kBytes / 4; ++i) {
            s >> v;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

} // namespace

BENCHMARK(BM_Memcpy64MiB)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_SerialParse64MiB)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
// Shown only, and slow in wall time (each round gives back most of 64 MiB
// as it reads): three single passes keep the program within its time limit
// on a busy machine.
BENCHMARK(BM_SerialFields64MiB)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_serial", 600);
    Source();
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("parse 64 MiB of 32-bit values vs memcpy", "BM_SerialParse64MiB", "BM_Memcpy64MiB", 10.0);
    const double fields = reporter.Seconds("BM_SerialFields64MiB"), copy = reporter.Seconds("BM_Memcpy64MiB");
    std::printf("read 64 MiB of 32-bit values field by field vs memcpy: ratio of the medians %.3f (shown)\n",
                copy > 0 ? fields / copy : 0.0);
    return bench::ExitCode();
}
