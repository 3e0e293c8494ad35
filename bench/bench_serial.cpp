// Reading a 64 MiB byte stream of 32-bit values field by field, against
// the physical bound of copying 64 MiB with memcpy.
#include "BenchRatio.h"
#include "common/CSerial.h"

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

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_serial", 600);
    Source();
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("parse 64 MiB of 32-bit values vs memcpy", "BM_SerialParse64MiB", "BM_Memcpy64MiB", 10.0);
    return bench::ExitCode();
}
