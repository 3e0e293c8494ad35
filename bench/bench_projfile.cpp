// Project save against its physical bound: the same bytes written as one
// plain file (temporary file, flush to disk, rename). The counter "ratio"
// is the project writer's time over the plain write's, measured in the same
// run; the writer adds the CRC-32 of its tags and the directory rewrite.
#include "BenchRatio.h"
#include "project/CProjFile.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Both writers pass the buffer on in pieces of this size, so the ratio does not come from a
// different number of calls.
constexpr uint32_t kPiece = 32768;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void SaveProject(const std::string& path, const std::vector<uint8_t>& tag, const std::vector<uint8_t>& buffer)
{
    CProjFile f;
    f.CreateHeader(path.c_str(), 25, 0, "ZT2300", "", "", 0);
    for (uint8_t id : {PROJ_TAG_CHIPDATA, PROJ_TAG_CONFIG, PROJ_TAG_OPTION, PROJ_TAG_SYSTEM})
        f.WriteTag(id, tag.data(), uint32_t(tag.size()));
    // The entry is given the buffer's full size before the pieces that fill it are appended.
    f.AddBufferEntry(uint32_t(buffer.size()));
    // 16 MiB makes 512 pieces; the min shortens the last one when the size is not a multiple of
    // 32768.
    for (size_t off = 0; off < buffer.size(); off += kPiece)
        f.AppendBufferData(buffer.data() + off, uint32_t(std::min<size_t>(kPiece, buffer.size() - off)));
    // A save that fails here must not be timed as a complete one.
    if (f.WriteDirectory() != 0) std::abort();
}

void PlainWrite(const std::string& path, const std::vector<uint8_t>& tag, const std::vector<uint8_t>& buffer)
{
    const std::string tmp = path + ".tmp";
    std::FILE* fp = std::fopen(tmp.c_str(), "wb");
    std::vector<uint8_t> head(96 + 32 * 25, 0);
    std::fwrite(head.data(), 1, head.size(), fp);
    // Four copies, one for each tag SaveProject writes: 4096 bytes with tags of 1024.
    for (int i = 0; i < 4; ++i) std::fwrite(tag.data(), 1, tag.size(), fp);
    for (size_t off = 0; off < buffer.size(); off += kPiece)
        std::fwrite(buffer.data() + off, 1, std::min<size_t>(kPiece, buffer.size() - off), fp);
    // fsync covers only what the kernel already holds, so stdio's own buffer has to be emptied
    // first.
    std::fflush(fp);
    ::fsync(fileno(fp));
    std::fclose(fp);
    std::rename(tmp.c_str(), path.c_str());
}

void BM_ProjectSave(benchmark::State& state)
{
    support::TempDir tmp("mp_bench");
    const std::string dir = tmp.str();
    const std::vector<uint8_t> tag(1024, 0x5A);
    // The benchmark argument counts MiB: 16 << 20 is 16777216 bytes.
    std::vector<uint8_t> buffer(size_t(state.range(0)) << 20);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 31);
    bench::Rounds rounds;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        SaveProject(dir + "/p.pyj", tag, buffer);
        // This reading ends the project save and starts the plain write. The library's timer runs
        // over both, so only these readings tell them apart.
        auto t1 = std::chrono::steady_clock::now();
        PlainWrite(dir + "/plain.bin", tag, buffer);
        auto t2 = std::chrono::steady_clock::now();
        rounds.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    // The label states the size as fixed text, so it has to change together with Arg below.
    bench::Show("project save of 16 MiB against the plain write", rounds.Ratios(), 1, "x");
}
BENCHMARK(BM_ProjectSave)->Arg(16)->Iterations(7)->Unit(benchmark::kMillisecond);
} // namespace

BENCH_MAIN("bench_projfile", 600)
