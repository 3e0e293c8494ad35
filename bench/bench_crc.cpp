// CRC-32 of 256 MiB through the program's checksum functions, against
// zlib's crc32 over the same buffer.
#include "BenchRatio.h"
#include "common/Checksum.h"

#include <vector>
#include <zlib.h>

namespace {
// A multiple of 65536, so the fixed pieces in BM_Crc32Update end exactly at the buffer's end (4096
// of them); with a remainder the last piece would read past it.
constexpr uint32_t kBytes = 256u << 20;

const std::vector<uint8_t>& Data()
{
    static const std::vector<uint8_t> v = [] {
        std::vector<uint8_t> b(kBytes);
        uint32_t x = 12345;
        for (auto& c : b) {
            // The fixed seed and unsigned wrap-around give the same bytes in every run. The byte
            // comes from bits 16 to 23 because the low bits of such a generator repeat quickly;
            // bit 0 merely alternates.
            x = x * 1103515245u + 12345u;
            c = uint8_t(x >> 16);
        }
        return b;
    }();
    return v;
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto& d = Data();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, d.data(), d.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Crc32Block(benchmark::State& state)
{
    const auto& d = Data();
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Block(d.data(), kBytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Crc32Update(benchmark::State& state)
{
    // The incremental form in 64 KiB pieces, as file readers feed it.
    const auto& d = Data();
    for (auto _ : state) {
        // A new state for each iteration, so every pass checksums the whole buffer from the start,
        // with Crc32Final inside the timed loop.
        Crc32State st{};
        for (uint32_t pos = 0; pos < kBytes; pos += 65536) Crc32Update(&st, d.data() + pos, 65536);
        Crc32Final(&st);
        benchmark::DoNotOptimize(st.reg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
} // namespace

BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Crc32Block)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Crc32Update)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_crc", 600);
    // Fills the buffer before any benchmark starts; later calls return the same vector.
    Data();
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    // With the bound of 1.1, 100 ms in zlib allows 110 ms here.
    reporter.PrintRatio("CRC-32 of 256 MiB vs zlib crc32", "BM_Crc32Block", "BM_ZlibCrc32", 1.1);
    reporter.PrintRatio("incremental CRC-32 of 256 MiB vs zlib crc32", "BM_Crc32Update", "BM_ZlibCrc32", 1.1);
    return bench::ExitCode();
}
