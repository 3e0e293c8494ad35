// PylonCtrlTCP's project download: 256 MiB sent with DownloadProject
// (OpenFile, WriteData of 2 MiB each answered by the programmer, CloseFile)
// to the simulated network programmer, against plain loopback TCP moving
// the same bytes in 2 MiB writes between two threads. Both read nothing
// back but the answers; the simulator keeps none of the bytes.
//
// Bound, printed at the end: the download's throughput at least half the
// plain transfer's (time ratio download/plain at most 2).
#include "BenchRatio.h"
#include "PylonCtrlTCP/CNetProgCmd.h"
#include "PylonCtrlTCP/CTcpCtrl.h"
#include "progsim/SimNetProg.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBytes = 256u << 20;
constexpr size_t kChunk = 2u << 20;

class QuietLogger : public CPylonLogger {
protected:
    void Emit(int, const char*) override {}
};

struct Project {
    Project()
    {
        std::vector<char> block(kChunk);
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 13);
        std::ofstream out(path, std::ios::binary);
        for (size_t done = 0; done < kBytes; done += kChunk) out.write(block.data(), std::streamsize(kChunk));
    }
    support::TempDir dir{"mp_bench_pylonctrl"};
    const std::string path = dir / "big.pyj";
};

void BM_DownloadProject(benchmark::State& state)
{
    static Project project;
    progsim::NetProg prog;
    prog.SetRecordLimit(0);
    if (!prog.Start("127.0.0.1", 0)) {
        state.SkipWithError("simulator");
        return;
    }
    QuietLogger log;
    CTcpCtrl tcp(log);
    if (!tcp.Connect("127.0.0.1", prog.Port())) {
        state.SkipWithError("connect");
        return;
    }
    CNetProgCmd cmd(tcp, log, log);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int ret = cmd.DownloadProject("big.pyj", project.path);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (ret != 0) state.SkipWithError("download failed");
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_PlainTcp(benchmark::State& state)
{
    const int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(ls, 1) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        state.SkipWithError("listen");
        return;
    }
    const int out = socket(AF_INET, SOCK_STREAM, 0);
    int in = -1;
    if (connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (in = accept(ls, nullptr, nullptr)) < 0) {
        state.SkipWithError("connect");
        return;
    }
    std::vector<uint8_t> block(kChunk, 0x5A);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::thread r([&] {
            std::vector<uint8_t> buf(kChunk);
            size_t got = 0;
            while (got < kBytes) {
                const ssize_t n = recv(in, buf.data(), buf.size(), 0);
                if (n <= 0) break;
                got += size_t(n);
            }
        });
        for (size_t done = 0; done < kBytes; done += kChunk) {
            size_t sent = 0;
            while (sent < kChunk) {
                const ssize_t n = send(out, block.data() + sent, kChunk - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
        }
        r.join();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    close(in);
    close(out);
    close(ls);
}

BENCHMARK(BM_DownloadProject)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTcp)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_pylonctrltcp", 600);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    // A throughput at least half of plain TCP's: at most twice its time.
    reporter.PrintRatio("DownloadProject of 256 MiB against plain TCP, time", "BM_DownloadProject", "BM_PlainTcp", 2.0,
                        true);
    return bench::ExitCode();
}
