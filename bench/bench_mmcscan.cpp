// The builder's file analysis (ScanFiles: byte sum, CRC-16 and blank check
// of every 1 MiB chunk) over a 1 GiB file, against the physical bound of the
// same work: reading the file in the same chunks and running zlib's crc32
// over it. Bound: ratio at most 2 (CPU time, fastest repetition).
#include "MmcBuilder/CMakeDetail.h"
#include "support/TempDir.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileBytes = 1ull << 30;

struct ScanFile {
    ScanFile()
    {
        path = dir / "scan.bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::vector<uint8_t> chunk(1u << 20);
        uint32_t x = 1;
        for (size_t mib = 0; mib < kFileBytes >> 20; ++mib) {
            // Mostly data, one erased MiB in sixteen.
            if (mib % 16 == 15)
                std::fill(chunk.begin(), chunk.end(), 0xFF);
            else
                for (auto& b : chunk) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        }
        ok = std::fclose(f) == 0;
    }
    support::TempDir dir{"mp_bench_mmcscan"};
    std::string path;
    bool ok = false;
};

ScanFile& File()
{
    static ScanFile file;
    return file;
}

void BM_ScanFiles(benchmark::State& state)
{
    if (!File().ok) {
        state.SkipWithError("no scan file");
        return;
    }
    CMakeDetail d;
    std::vector<uint8_t> info(291, 0);
    info[101] = 1;
    d.SetCardInfo(info.data());
    const std::string job = "{\"Platform\":\"SeperatedBin\",\"Files\":[{\"FilePath\":\"" + File().path +
                            "\",\"LoadAddr\":\"0x0\",\"Partition\":\"USER\"}]}";
    for (auto _ : state) {
        if (d.ParseJob(job.c_str()) != 0 || d.ScanFiles() != 0) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(d.Records()[0].checksum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_ReadCrc32(benchmark::State& state)
{
    if (!File().ok) {
        state.SkipWithError("no scan file");
        return;
    }
    std::unique_ptr<uint8_t[]> buf(new uint8_t[1u << 20]);
    for (auto _ : state) {
        FILE* f = std::fopen(File().path.c_str(), "rb");
        uLong crc = 0;
        size_t n;
        while ((n = std::fread(buf.get(), 1, 1u << 20, f)) > 0) crc = crc32_z(crc, buf.get(), n);
        std::fclose(f);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

BENCHMARK(BM_ScanFiles)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReadCrc32)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_mmcscan", 900);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("ScanFiles over 1 GiB vs read + zlib crc32", "BM_ScanFiles", "BM_ReadCrc32", 2.0);
    return bench::ExitCode();
}
