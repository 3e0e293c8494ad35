// Loading a project whose device file (the programmer's application image)
// is 64 MiB, as the main window's Load does it, against reading the same
// project file in 1 MiB pieces with zlib's CRC-32 in the same run (bound:
// under 2x, CPU time). The device file must stream from the project file to
// its temporary file: the peak resident memory during a load may exceed the
// loaded state by at most one device file, and is printed.
#include "BenchRatio.h"

#include "common/platform/AppDir.h"
#include "project/CProjInfo.h"
#include "project/ProjFileFormat.h"
#include "projmaker/DemoProjects.h"
#include "support/TempDir.h"

#include <zlib.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kDeviceFile = 64u << 20;
constexpr int kRounds = 7;


double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 unknown.
double StatusBytes(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) * 1024;
    return -1;
}

// Starts a new peak of resident memory at the present size.
bool ResetPeakRss()
{
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return bool(f.flush());
}

// Reads the file in 1 MiB pieces with a running CRC-32.
uLong ReadWithCrc(const std::string& path, std::vector<uint8_t>& piece)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n <= 0) break;
        crc = crc32(crc, piece.data(), uInt(n));
    }
    ::close(fd);
    return crc;
}

} // namespace

int main()
{
    bench::Watchdog watchdog("bench_projload", 600);
    // The build's bin folder: the buffer library and the demo chip databases.
    const char* binEnv = std::getenv("MP_BIN_DIR");
    const std::string bin = binEnv ? binEnv : fs::weakly_canonical(AppDir() + "/../bin").string();
    support::TempDir program("mp_bench_projload");
    const std::string root = program.str();
    std::error_code ec;
    fs::create_symlink(bin + "/DataPane.so", root + "/DataPane.so", ec);
    fs::create_directories(root + "/buf", ec);
    std::ofstream(root + "/MultiCfg.ini") << "[Buffer]\nBuffPath=" << root << "/buf\n";
    SetAppDir(root);

    std::vector<uint8_t> image(kDeviceFile);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 2654435761u) >> 13);
    DemoProjectSpec spec;
    DemoSpecByName("password", spec);
    spec.password.Empty();
    spec.skipTags = {PROJ_TAG_APPFILE};
    spec.extraTags.push_back({PROJ_TAG_APPFILE, std::move(image)});
    const std::string path = root + "/image64.pyj";
    CString error;
    if (MakeProject(CString(path), spec, CString(fs::weakly_canonical(bin + "/../Pylon").string()), error) != 0) {
        std::printf("bench_projload: the project was not made: %s: FAILED\n", error.GetString());
        return 1;
    }
    spec.extraTags.clear();

    CProjInfo project;
    std::vector<uint8_t> piece(1u << 20);
    bench::Rounds cpu;
    std::vector<double> wall, growth, peaks;
    for (int round = 0; round < kRounds; ++round) {
        double c0 = bench::CpuSeconds(), w0 = WallSeconds();
        if (ReadWithCrc(path, piece) == 0) {
            std::printf("bench_projload: the project file does not read: FAILED\n");
            return 1;
        }
        const double refCpu = bench::CpuSeconds() - c0;

        const bool peakKnown = ResetPeakRss();
        c0 = bench::CpuSeconds(), w0 = WallSeconds();
        const int rc = project.LoadProjectFile(CString(path));
        const double loadCpu = bench::CpuSeconds() - c0, loadWall = WallSeconds() - w0;
        if (rc != 0) {
            std::printf("bench_projload: the load failed with %d: FAILED\n", rc);
            return 1;
        }
        const double peak = StatusBytes("VmHWM"), after = StatusBytes("VmRSS");
        cpu.Add(loadCpu, refCpu);
        wall.push_back(loadWall);
        // The first load also builds what every later load reuses; the
        // loaded state is the resident memory right after the load.
        if (peakKnown && peak > 0 && after > 0 && round > 0) {
            growth.push_back(peak - after);
            peaks.push_back(peak);
        }
    }
    std::printf("bench_projload: project file of %.1f MiB with a %zu MiB device file\n",
                double(fs::file_size(path)) / (1 << 20), kDeviceFile >> 20);
    bench::Show("bench_projload: load, wall", wall, 1e3, "ms");
    cpu.Judge("bench_projload: load against read + CRC-32 of the project file, CPU time", 2.0);
    if (peaks.empty()) {
        std::printf("bench_projload: peak resident memory: not measurable here\n");
    } else {
        bench::Show("bench_projload: peak resident memory during a load", peaks, 1.0 / (1 << 20), "MiB");
        bench::JudgeAtMost("bench_projload: peak resident memory above the loaded state", growth,
                           double(kDeviceFile), 1.0 / (1 << 20), "MiB");
    }
    return bench::ExitCode();
}
