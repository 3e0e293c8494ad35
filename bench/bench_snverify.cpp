// NumberHub's check throughput: 16 clients, each sending 8-number check
// lists one after the other, against the lower of its two physical bounds
// in the same run: the same clients and frames against a loopback server
// that answers at once without a database, and the same transactions (8
// numbers each, one after the other) run directly on the database. Every
// run checks numbers that are not yet verified, so every number costs its
// update. The ratio is of wall-clock time per number (the work is spread
// over threads and the disk); the goal is at least half the lower bound's
// rate, i.e. a ratio below 2.
#include "BenchRatio.h"

#include "NumberHub/CNumberHubCore.h"
#include "NumberHub/CSNCheckDB.h"

#include "common/CNetSocket.h"
#include "common/CSerial.h"
#include "common/SNFrameIO.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int kClients = 16;
constexpr int kRequests = 20;   // per client
constexpr int kPerRequest = 8;
constexpr int kNumbers = kClients * kRequests * kPerRequest;

std::string MakeBatch(const support::TempDir& dir, const std::string& name)
{
    std::string path = dir / name;
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE SNTable(ProgramIndex INTEGER, SNT INTEGER PRIMARY KEY NOT NULL, SNLocation INTEGER, "
                 "SNLen INTEGER, UID TEXT, ProgramStatus INTEGER, ProgramStart TIME, ProgramEnd TIME, "
                 "VerifyStatus INTEGER, VerifyStart TIME, VerifyEnd TIME, VerifyPassCnt INTEGER, VerifyFailCnt INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SNTable VALUES(?,?,0,4,'',0,'','',0,'','',0,0)", -1, &st, nullptr);
    for (int i = 0; i < kNumbers; ++i) {
        sqlite3_reset(st);
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_int64(st, 2, 100000 + i);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

std::string CheckList(int client, int request)
{
    std::string list;
    for (int k = 0; k < kPerRequest; ++k)
        list += std::to_string(100000 + (client * kRequests + request) * kPerRequest + k) + "|";
    return list;
}

// The 16 clients, each on its own address, sending their requests one after
// the other and waiting for each reply.
bool RunClients(int port)
{
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            CNetSocket s;
            s.Create();
            s.Bind(("127.0.6." + std::to_string(c + 1)).c_str(), 0);
            if (!s.Connect("127.0.0.1", port, 2000)) {
                ok = false;
                return;
            }
            std::vector<uint8_t> buf(kSNFrameMax);
            for (int r = 0; r < kRequests; ++r) {
                std::string list = CheckList(c, r);
                if (SendSNFrame(s, kSNClientTag, REQUEST_CHECH_SN_C2S, list.c_str(), uint32_t(list.size() + 1)) != 0 ||
                    RecvSNFrame(s, buf.data()) <= 0) {
                    ok = false;
                    return;
                }
            }
        });
    for (auto& t : threads) t.join();
    return ok;
}

void BM_HubChecks(benchmark::State& state)
{
    support::TempDir dir("snbench");
    std::string bin = dir / "b.snbin";
    std::ofstream(bin) << std::string(300, ' ');
    std::string config = dir.File("Config.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =16\n");
    for (auto _ : state) {
        state.PauseTiming();
        std::string db = MakeBatch(dir, "hub.db");
        CNumberHubCore core(nullptr);
        core.OpenDatabase(db.c_str());
        core.SetDataFile(bin.c_str());
        if (core.Start(config.c_str()) != CNumberHubCore::StartResult::Started) {
            state.SkipWithError("the server did not start");
            return;
        }
        state.ResumeTiming();
        if (!RunClients(core.Server().Port())) {
            state.SkipWithError("a client failed");
            break;
        }
        state.PauseTiming();
        core.Stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNumbers);
}

// A server that answers every frame at once with a fixed 8-entry reply.
void BM_RawLoopback(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        NetStartup();
        CNetSocket listen;
        listen.Create();
        listen.Bind("127.0.0.1", 0);
        listen.Listen(100);
        std::vector<std::thread> servers;
        std::thread acceptor([&] {
            for (int c = 0; c < kClients; ++c) {
                auto peer = std::make_shared<CNetSocket>();
                if (!listen.Accept(*peer)) return;
                servers.emplace_back([peer] {
                    std::vector<uint8_t> buf(kSNFrameMax);
                    const char reply[] = "1|1|1|1|1|1|1|1|";
                    while (RecvSNFrame(*peer, buf.data()) > 0)
                        SendSNFrame(*peer, kSNServerTag, SEND_SN_CHECK_RET_S2C, reply, sizeof reply - 1);
                });
            }
        });
        state.ResumeTiming();
        const bool ok = RunClients(listen.GetLocalPort());
        if (!ok) state.SkipWithError("a client failed");
        else state.PauseTiming();
        listen.Close();
        acceptor.join();
        for (auto& t : servers) t.join();
        if (!ok) break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNumbers);
}

void BM_DirectTransactions(benchmark::State& state)
{
    support::TempDir dir("snbench");
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = MakeBatch(dir, "direct.db");
        CSNCheckDB db;
        db.Open(path.c_str());
        state.ResumeTiming();
        for (int c = 0; c < kClients; ++c)
            for (int r = 0; r < kRequests; ++r) {
                std::vector<std::optional<uint32_t>> numbers;
                for (int k = 0; k < kPerRequest; ++k)
                    numbers.push_back(uint32_t(100000 + (c * kRequests + r) * kPerRequest + k));
                benchmark::DoNotOptimize(db.CheckAndMark(numbers));
            }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNumbers);
}

} // namespace

BENCHMARK(BM_HubChecks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_DirectTransactions)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_snverify", 900);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    const std::vector<double> hub = reporter.RoundSeconds("BM_HubChecks", true);
    const std::vector<double> raw = reporter.RoundSeconds("BM_RawLoopback", true);
    const std::vector<double> direct = reporter.RoundSeconds("BM_DirectTransactions", true);
    // Each round against the slower of its two bounds (the lower rate).
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min({hub.size(), raw.size(), direct.size()}); ++i)
        ratios.push_back(hub[i] / std::max(raw[i], direct[i]));
    const double h = bench::SpreadOf(hub).median, r = bench::SpreadOf(raw).median,
                 d = bench::SpreadOf(direct).median;
    if (h > 0 && r > 0 && d > 0)
        std::printf("NumberHub: %.0f numbers/s; raw loopback %.0f, direct database %.0f numbers/s (medians)\n",
                    kNumbers / h, kNumbers / r, kNumbers / d);
    bench::Judge("NumberHub checks vs the lower bound", ratios, 2.0);
    return bench::ExitCode();
}
