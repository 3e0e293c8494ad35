// The programmer link against its physical bound, loopback TCP, in the same
// run: a simulated site reads a 256 MiB project buffer through request 151,
// and a small command makes its round trip.
#include "BenchRatio.h"
#include "devlink/CDevNet.h"
#include "project/CProjInfo.h"
#include "devlink/CmdExchange.h"
#include "support/MemBuffer.h"
#include "progsim/ProgSim.h"
#include "devlink/SITEINFO.h"
#include "LoopbackPeers.h"
#include "OneProcessor.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBufferBytes = 256u << 20;
constexpr uint32_t kChunk = 1u << 20;
constexpr uint32_t kReadAll = 0x7101;

// The buffer the programmer reads: a marker byte at every 4 KiB.
std::vector<uint8_t> MarkedBytes(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i += 4096) b[i] = uint8_t(i >> 12);
    return b;
}

using bench::RecvAll;
using bench::SendAll;

// The same bytes over plain loopback TCP, in the same chunks, to a reader
// that lives through the benchmark on a connection made once, as the
// simulated site and its link do; the reader answers a byte once it has
// all of them, as the site answers the command.
bench::LoopbackPeers::Side TakeChunks()
{
    return [](size_t, int fd) {
        thread_local std::vector<uint8_t> sink(kChunk);
        thread_local uint32_t taken = 0;
        if (!RecvAll(fd, sink.data(), kChunk)) return false;
        taken += kChunk;
        if (taken < kBufferBytes) return true;
        taken = 0;
        const uint8_t done = 1;
        return SendAll(fd, &done, 1);
    };
}

double RawTransferSeconds(int fd, const std::vector<uint8_t>& src)
{
    auto t0 = Clock::now();
    for (uint32_t done = 0; done < kBufferBytes; done += kChunk)
        if (!SendAll(fd, src.data() + done % src.size(), kChunk)) return -1;
    uint8_t answer = 0;
    if (!RecvAll(fd, &answer, 1)) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct SimLink {
    SimLink()
    {
        progsim::SimConfig cfg;
        cfg.firstAddress = "127.0.0.1";
        cfg.port = 0;
        cfg.sockets = 1;
        cfg.chipSize = 4096;
        ok = sim.Start(cfg);
        site.strSN = "BENCH";
        site.strAlias = "Bench";
        site.strType = "ZT4700";
        site.strIP = "127.0.0.1";
        site.dwLinkFlags = 2;
        site.wNetPort = ok ? sim.Site(0).Port() : 0;
        ok = ok && link.Connect(&site) == 1;
    }
    ~SimLink()
    {
        link.Disconnect();
        sim.Stop();
    }
    progsim::Simulator sim;
    SITEINFO site;
    CDevNet link;
    bool ok = false;
};

void BM_Read151_256MiB(benchmark::State& state)
{
    static support::MemBuffer buffer(MarkedBytes(kBufferBytes));
    buffer.recordCalls = false;
    GProjInfo().SetDataBuffer(&buffer);
    SimLink s;
    if (!s.ok) {
        state.SkipWithError("simulator did not start");
        return;
    }
    bool intact = true;
    s.sim.Site(0).SetHandler(kReadAll, [&intact](progsim::Exchange& ex) {
        for (uint32_t a = 0; a < kBufferBytes; a += kChunk) {
            uint8_t st = 0;
            auto [d, n] = ex.ReadHostView(a, kChunk, &st);
            if (st != 0 || n != kChunk || d[0] != uint8_t(a >> 12)) intact = false;
        }
        ex.Answer(0);
    });
    std::vector<uint8_t> raw(64u << 20, 0x5A);
    bench::LoopbackPeers peers(1, TakeChunks());
    const int rawFd = peers.Connect(0);
    // Each round: the link's read next to the same bytes over raw loopback.
    bench::Rounds rounds;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int r = DoCmd(kReadAll, &s.link, nullptr, 0, nullptr);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r != 0) state.SkipWithError("command failed");
        const double rawSecs = rawFd >= 0 ? RawTransferSeconds(rawFd, raw) : -1;
        if (rawSecs < 0) state.SkipWithError("raw transfer failed");
        rounds.Add(secs, rawSecs);
        state.SetIterationTime(secs);
    }
    if (rawFd >= 0) close(rawFd);
    GProjInfo().SetDataBuffer(nullptr);
    if (!intact) {
        state.SkipWithError("data read back wrong");
        bench::AllHeld() = false;
        return;
    }
    // At least half of raw loopback's throughput: at most twice its time.
    rounds.Judge("bench_devlink: request 151 read of 256 MiB vs raw loopback TCP, time", 2.0);
}
BENCHMARK(BM_Read151_256MiB)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Raw ping-pong with the bytes of a site-status command and its answer. The
// answering end is a thread that lives through the benchmark, as the
// simulated site's does, on a connection made once, as the link's is: a
// ping-pong with a thread made for every round was at times ten times
// slower or faster than the round before.
constexpr size_t kStatusOut = 18 + 23, kStatusBack = 22 + 23;

bench::LoopbackPeers::Side EchoStatus()
{
    return [](size_t, int fd) {
        thread_local std::vector<uint8_t> b(kStatusOut), a(kStatusBack, 1);
        return RecvAll(fd, b.data(), b.size()) && SendAll(fd, a.data(), a.size());
    };
}

double RawPingPongSeconds(int fd, int rounds)
{
    std::vector<uint8_t> q(kStatusOut, 2), a(kStatusBack);
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!SendAll(fd, q.data(), q.size()) || !RecvAll(fd, a.data(), a.size())) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_SiteStatusRoundTrip(benchmark::State& state)
{
    SimLink s;
    if (!s.ok) {
        state.SkipWithError("simulator did not start");
        return;
    }
    constexpr int kRounds = 2000;
    bench::LoopbackPeers peers(1, EchoStatus());
    const int raw = peers.Connect(0);
    // Both sides on one processor: a round trip of a few microseconds is
    // otherwise mostly where the scheduler put the two threads.
    bench::OneProcessor oneProcessor;
    bench::Rounds rounds;
    // A round's exchanges go in blocks taken in turns (link, raw, link,
    // ...), so that a change in the machine's other load falls on both.
    constexpr int kBlocks = 10;
    for (auto _ : state) {
        double secs = 0, rawSecs = 0;
        for (int b = 0; b < kBlocks; ++b) {
            auto t0 = Clock::now();
            for (int i = 0; i < kRounds / kBlocks; ++i)
                if (DoCmd(16, &s.link, nullptr, 0, nullptr) != 0) state.SkipWithError("command failed");
            secs += std::chrono::duration<double>(Clock::now() - t0).count();
            // Command: 18 message bytes; answer: 18 + 4 data bytes; each in one package.
            const double r = raw >= 0 ? RawPingPongSeconds(raw, kRounds / kBlocks) : -1;
            if (r < 0) state.SkipWithError("raw ping-pong failed");
            rawSecs += r;
        }
        rounds.Add(secs / kRounds, rawSecs / kRounds);
        state.SetIterationTime(secs / kRounds);
    }
    if (raw >= 0) close(raw);
    rounds.Judge("bench_devlink: site status round trip vs raw ping-pong", 3.0);
}
BENCHMARK(BM_SiteStatusRoundTrip)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCH_MAIN("bench_devlink", 600)
