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
#include "LoopbackPairs.h"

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

// The same bytes over plain loopback TCP, in the same chunks.
double RawTransferSeconds(const std::vector<uint8_t>& src)
{
    bench::LoopbackPairs pair(1);
    const int c = pair.hosts[0], s = pair.programmers[0];
    std::vector<uint8_t> sink(kChunk);
    auto t0 = Clock::now();
    std::thread reader([&, s = s] {
        for (uint32_t done = 0; done < kBufferBytes; done += kChunk) RecvAll(s, sink.data(), kChunk);
    });
    for (uint32_t done = 0; done < kBufferBytes; done += kChunk) SendAll(c, src.data() + done % src.size(), kChunk);
    reader.join();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    return secs;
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
    // Each round: the link's read next to the same bytes over raw loopback.
    bench::Rounds rounds;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int r = DoCmd(kReadAll, &s.link, nullptr, 0, nullptr);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r != 0) state.SkipWithError("command failed");
        rounds.Add(secs, RawTransferSeconds(raw));
        state.SetIterationTime(secs);
    }
    GProjInfo().SetDataBuffer(nullptr);
    if (!intact) {
        state.SkipWithError("data read back wrong");
        bench::AllHeld() = false;
        return;
    }
    // At least half of raw loopback's throughput: at most twice its time.
    rounds.Judge("bench_devlink: request 151 read of 256 MiB vs raw loopback TCP, time", 2.0);
}
BENCHMARK(BM_Read151_256MiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Raw ping-pong with the bytes of a site-status command and its answer.
double RawPingPongSeconds(int rounds, size_t out, size_t back)
{
    bench::LoopbackPairs pair(1);
    const int c = pair.hosts[0], s = pair.programmers[0];
    std::thread echo([&, s = s] {
        std::vector<uint8_t> b(out);
        std::vector<uint8_t> a(back, 1);
        for (int i = 0; i < rounds; ++i) {
            if (!RecvAll(s, b.data(), out) || !SendAll(s, a.data(), back)) break;
        }
    });
    std::vector<uint8_t> q(out, 2), a(back);
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        SendAll(c, q.data(), out);
        RecvAll(c, a.data(), back);
    }
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    echo.join();
    return secs;
}

void BM_SiteStatusRoundTrip(benchmark::State& state)
{
    SimLink s;
    if (!s.ok) {
        state.SkipWithError("simulator did not start");
        return;
    }
    constexpr int kRounds = 2000;
    bench::Rounds rounds;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            if (DoCmd(16, &s.link, nullptr, 0, nullptr) != 0) state.SkipWithError("command failed");
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // Command: 18 message bytes; answer: 18 + 4 data bytes; each in one package.
        rounds.Add(secs / kRounds, RawPingPongSeconds(kRounds, 18 + 23, 22 + 23) / kRounds);
        state.SetIterationTime(secs / kRounds);
    }
    rounds.Judge("bench_devlink: site status round trip vs raw ping-pong", 3.0);
}
BENCHMARK(BM_SiteStatusRoundTrip)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCH_MAIN("bench_devlink", 600)
