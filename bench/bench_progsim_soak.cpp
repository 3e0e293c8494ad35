// A production day on the simulated programmer: the progsim program with 16
// sites, each taking a 64 MiB device file (command 8, the driver download)
// again and again over its own link, as a line that reloads its project all
// day would send it. Every 25 downloads a site the resident memory of the
// progsim process is read; its record keeps only counts, digests and the
// latest commands, so the memory must stay flat however long it runs.
//
// Bound, printed at the end: the resident memory after the last round lies
// within 32 MiB of the memory after the first round.
//
//   bench_progsim_soak [--sites N] [--downloads N] [--file-mib N]
//   (default 16 sites, 300 downloads each, 64 MiB)
#include "BenchRatio.h"

#include "common/platform/AppDir.h"
#include "common/platform/MappedFile.h"
#include "devlink/CDevNet.h"
#include "devlink/CmdExchange.h"
#include "devlink/SITEINFO.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// VmRSS of a process in MiB; -1 unknown.
double RssMiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

struct SimSite {
    std::string address;
    uint16_t port = 0;
    std::string sn;
};

// The progsim program on ports of its own; its sites as it prints them.
struct ProgSimProcess {
    pid_t pid = -1;
    std::vector<SimSite> sites;

    bool Start(const std::string& exe, int count)
    {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string n = std::to_string(count);
        const char* argv[] = {exe.c_str(), "--sites", n.c_str(), "--port", "0", "--udp-port", "-1", nullptr};
        const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid = -1;
            return false;
        }
        FILE* f = fdopen(out[0], "r");
        char line[512];
        // "progsim: site SN (alias, model, n sockets) on address:port"
        while (int(sites.size()) < count && f && std::fgets(line, sizeof line, f)) {
            char sn[64] = {}, address[64] = {};
            unsigned port = 0;
            const char* on = std::strstr(line, " on ");
            if (std::sscanf(line, "progsim: site %63s", sn) != 1 || !on || std::sscanf(on, " on %63[^:]:%u", address, &port) != 2)
                continue;
            sites.push_back({address, uint16_t(port), sn});
        }
        if (f) std::fclose(f);
        return int(sites.size()) == count;
    }
    ~ProgSimProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A soak that stops moving is a failure of its own, not a hang.
    bench::Watchdog watchdog("bench_progsim_soak", 1800);
    int siteCount = 16, downloads = 300, fileMiB = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--sites" && v > 0) siteCount = v;
        else if (a == "--downloads" && v > 0) downloads = v;
        else if (a == "--file-mib" && v > 0) fileMiB = v;
    }
    const char* bin = std::getenv("MP_BIN_DIR");
    const std::string exe = std::string(bin ? bin : AppDir() + "/../bin") + "/progsim";

    support::TempDir dir("mp_soak");
    const std::string path = dir.str() + "/driver.bin";
    {
        std::vector<char> block(1u << 20);
        std::ofstream file(path, std::ios::binary);
        for (int m = 0; m < fileMiB; ++m) {
            for (size_t i = 0; i < block.size(); i += 4096) block[i] = char(m + int(i >> 12));
            file.write(block.data(), std::streamsize(block.size()));
        }
    }
    MappedFile::Status status = MappedFile::MAP_OK;
    int cause = 0;
    std::shared_ptr<const MappedFile> file = MappedFile::Open(path.c_str(), &status, &cause);
    if (!file) {
        std::fprintf(stderr, "bench_progsim_soak: cannot map the device file\n");
        return 1;
    }

    ProgSimProcess sim;
    if (!sim.Start(exe, siteCount)) {
        std::fprintf(stderr, "bench_progsim_soak: %s did not start %d sites\n", exe.c_str(), siteCount);
        return 1;
    }
    std::vector<std::unique_ptr<SITEINFO>> sites;
    std::vector<std::unique_ptr<CDevNet>> links;
    for (const SimSite& s : sim.sites) {
        auto site = std::make_unique<SITEINFO>();
        site->strSN = s.sn.c_str();
        site->strAlias = s.sn.c_str();
        site->strType = "ZT4700";
        site->strIP = s.address.c_str();
        site->wNetPort = s.port;
        site->dwLinkFlags = 2;
        site->dwStatus = 3;
        auto link = std::make_unique<CDevNet>();
        if (link->Connect(site.get()) != 1) {
            std::fprintf(stderr, "bench_progsim_soak: no link to %s\n", s.address.c_str());
            return 1;
        }
        sites.push_back(std::move(site));
        links.push_back(std::move(link));
    }

    constexpr int kRound = 25;
    std::printf("bench_progsim_soak: %d sites, %d downloads each of a %d MiB device file\n", siteCount, downloads,
                fileMiB);
    std::printf("bench_progsim_soak: progsim resident memory at start %.1f MiB\n", RssMiB(sim.pid));
    std::atomic<int> failures{0};
    double first = -1, last = -1, peak = 0;
    const auto t0 = Clock::now();
    for (int done = 0; done < downloads;) {
        const int n = std::min(kRound, downloads - done);
        std::vector<std::thread> threads;
        for (auto& link : links)
            threads.emplace_back([&, l = link.get()] {
                for (int k = 0; k < n; ++k)
                    if (DoCmd(8, l, file->Data(), uint32_t(file->Size()), nullptr) != 0) ++failures;
            });
        for (auto& t : threads) t.join();
        done += n;
        const double rss = RssMiB(sim.pid);
        if (first < 0) first = rss;
        last = rss;
        peak = std::max(peak, rss);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("bench_progsim_soak: %4d downloads a site (%.1f GiB in all), %.0f s: progsim %.1f MiB\n", done,
                    double(done) * siteCount * fileMiB / 1024.0, secs, rss);
        std::fflush(stdout);
    }
    for (auto& link : links) link->Disconnect();
    const bool flat = first >= 0 && last <= first + 32;
    std::printf("bench_progsim_soak: %d failed downloads; progsim resident memory after the first round %.1f MiB, "
                "after the last %.1f MiB, peak %.1f MiB (bound: the last within 32 MiB of the first) %s\n",
                failures.load(), first, last, peak, flat && failures == 0 ? "OK" : "MISSED");
    return flat && failures == 0 ? 0 : 1;
}
