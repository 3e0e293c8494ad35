// The project data buffer over the buffer library:
// - restoring a 1 GiB buffer from a file the way a project load does it (32
//   KiB pieces, CRC-32 over each, written into the buffer), against reading
//   the same file with the same CRC-32 in the same run (bound: ratio < 2);
// - the "ALVF" valid-data map of a 4 GiB mostly erased buffer at 4 KiB
//   blocks: its time, the map's size and the process's peak memory during
//   the walk, with one plain read of the whole buffer in 1 MiB pieces in the
//   same run for comparison.
// The source file is sparse and the buffer's files are unnamed temporary
// files, so the folder used is removed and nothing is left behind.
#include "BenchRatio.h"
#include "common/platform/AppDir.h"
#include "project/CProjDataMultiBuffer.h"
#include "common/platform/IniFile.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kRestoreSize = 1ull << 30;
constexpr uint64_t kMapSize = 4ull << 30;
constexpr uint32_t kPiece = 32768;

std::string g_error;

std::string FindDataPane()
{
    if (const char* bin = std::getenv("MP_BIN_DIR")) {
        std::string p = std::string(bin) + "/DataPane.so";
        if (fs::exists(p)) return p;
    }
    std::string p = AppDir() + "/../bin/DataPane.so";
    return fs::exists(p) ? fs::canonical(p).string() : std::string();
}

// Looked up once, before any benchmark moves the program folder.
const std::string& DataPanePath()
{
    static const std::string path = FindDataPane();
    return path;
}

// A program folder of its own: the library, and the buffer folder setting.
class Folder {
public:
    Folder()
    {
        const std::string& lib = DataPanePath();
        if (lib.empty()) {
            g_error = "DataPane.so not built";
            return;
        }
        root = m_dir.str();
        fs::create_symlink(lib, root + "/DataPane.so");
        fs::create_directory(root + "/buf");
        CIniFile ini;
        ini.Set("Buffer", "BuffPath", root + "/buf");
        ini.Save(root + "/MultiCfg.ini");
        m_oldDir = AppDir();
        SetAppDir(root);
    }
    ~Folder()
    {
        if (!m_oldDir.empty()) SetAppDir(m_oldDir);
    }
    bool Ok() const { return !root.empty(); }
    std::string root;

private:
    support::TempDir m_dir{"mp-bench-databuf"};
    std::string m_oldDir;
};

// Wall time and the process's CPU time (user and system) of one pass; the
// ratios use CPU time of the fastest pass, so that other load on the machine
// counts against neither side.
struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = bench::CpuSeconds();
    double Wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(); }
    double Cpu() const { return bench::CpuSeconds() - cpu; }
};

// Reads the file in pieces with a running CRC-32; each piece also goes to
// the buffer when one is given. Returns the CRC, or 0 after a short write.
uLong ReadFile(const std::string& path, CProjDataMultiBuffer* buffer, std::vector<uint8_t>& piece)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t at = 0;
    for (;;) {
        ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n <= 0) break;
        crc = crc32(crc, piece.data(), uInt(n));
        if (buffer && buffer->Write(at, piece.data(), uint64_t(n)) != uint64_t(n)) {
            ::close(fd);
            return 0;
        }
        at += uint64_t(n);
    }
    ::close(fd);
    return crc;
}

long PeakRssKiB()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void ResetPeakRss()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

void BM_RestoreBuffer1GiB(benchmark::State& state)
{
    Folder folder;
    if (!folder.Ok()) {
        state.SkipWithError(g_error.c_str());
        return;
    }
    std::string source = folder.root + "/image.bin";
    {
        int fd = ::open(source.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, off_t(kRestoreSize)) != 0) {
            state.SkipWithError("cannot make the source file");
            return;
        }
        ::close(fd);
    }
    CProjDataMultiBuffer buffer;
    buffer.SetCreateDesc(0, "", "", 0xFF);
    if (buffer.InitBuffer(kRestoreSize, 1) != 0) {
        state.SkipWithError("buffer build failed");
        return;
    }
    std::vector<uint8_t> piece(kPiece);
    bench::Rounds cpu;
    std::vector<double> wall;
    double firstWall = -1;
    for (auto _ : state) {
        Clock c0;
        uLong a = ReadFile(source, nullptr, piece);
        const double boundCpu = c0.Cpu();
        Clock c1;
        uLong b = ReadFile(source, &buffer, piece);
        const double w = c1.Wall();
        cpu.Add(c1.Cpu(), boundCpu);
        wall.push_back(w);
        if (firstWall < 0) firstWall = w;
        if (a != b) state.SkipWithError("restore failed");
        state.SetIterationTime(w);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kRestoreSize));
    // The first pass also pays for the system providing the buffer file's
    // pages, which this machine does slowly; it is shown with the rest.
    std::printf("restore 1 GiB: first pass into the fresh buffer %.3f s wall\n", firstWall);
    bench::Show("restore 1 GiB, wall", wall, 1, "s");
    cpu.Judge("restore 1 GiB vs read + CRC-32, CPU time", 2.0);
}
BENCHMARK(BM_RestoreBuffer1GiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ALVFMap4GiB(benchmark::State& state)
{
    Folder folder;
    if (!folder.Ok()) {
        state.SkipWithError(g_error.c_str());
        return;
    }
    // Erased reads as 0x00 here, which is what an unwritten buffer file
    // holds, so the 4 GiB cost no disk.
    CProjDataMultiBuffer buffer;
    buffer.SetCreateDesc(0, "", "", 0x00);
    if (buffer.InitBuffer(kMapSize, 1) != 0) {
        state.SkipWithError("buffer build failed");
        return;
    }
    uint8_t data[64];
    for (int i = 0; i < 64; ++i) data[i] = uint8_t(i + 1);
    for (uint64_t at = 0x10000; at < kMapSize; at += kMapSize / 16) buffer.Write(at, data, sizeof data);

    std::vector<uint8_t> big(1 << 20);
    // The first touch of a fresh buffer file makes the system provide its
    // pages; both timed passes run after that, so they compare the walk with
    // a plain read rather than with the system's page set-up.
    for (uint64_t at = 0; at < kMapSize; at += big.size()) buffer.Read(at, big.data(), big.size());
    std::vector<double> walkWall, ratio;
    size_t mapBytes = 0;
    long peak = 0, growth = 0;
    for (auto _ : state) {
        Clock c0;
        for (uint64_t at = 0; at < kMapSize; at += big.size()) buffer.Read(at, big.data(), big.size());
        const double bound = c0.Cpu();

        ResetPeakRss();
        const long before = PeakRssKiB();
        Clock c1;
        std::unique_ptr<void, decltype(&std::free)> map(buffer.GetALVMap(4096), &std::free);
        const double w = c1.Wall(), walk = c1.Cpu();
        peak = std::max(peak, PeakRssKiB());
        growth = std::max(growth, PeakRssKiB() - before);
        if (!map) {
            state.SkipWithError("no map");
            return;
        }
        mapBytes = 32 + 9 * size_t(static_cast<uint32_t*>(map.get())[3]);
        walkWall.push_back(w);
        ratio.push_back(walk / bound);
        state.SetIterationTime(w);
    }
    state.counters["map_bytes"] = double(mapBytes);
    state.counters["peak_rss_growth_KiB"] = double(growth);
    std::printf("ALVF map of 4 GiB at 4 KiB blocks: %zu map bytes, peak RSS %ld KiB (at most +%ld KiB during a walk)\n",
                mapBytes, peak, growth);
    bench::Show("ALVF map of 4 GiB at 4 KiB blocks, wall", walkWall, 1, "s");
    bench::Show("ALVF map of 4 GiB against a plain read, CPU time", ratio, 1, "x");
}
BENCHMARK(BM_ALVFMap4GiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCH_MAIN("bench_databuf", 1200)
