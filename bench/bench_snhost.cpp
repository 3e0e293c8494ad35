// The serial-number generator host against SQLite, the yardstick of a small
// durable record:
// - the per-socket road (a number taken from the test generator SnPlugTest
//   and reported back) against one insert inside an open transaction, on
//   processor time: at most 2x;
// - an 8-socket job with its durable break points (the numbers taken, the
//   break point saved before they go to the programmer, the results
//   reported, the break point saved again) against one autocommit insert
//   with synchronous FULL into a database in the same folder, on wall time
//   (both wait for the disk): at most 1.5x. The job has one failed chip
//   every fourth time, whose number goes back to the queue.
#include "BenchRatio.h"

#include "common/CSerial.h"
#include "common/platform/AppDir.h"
#include "serial/CMultiChipSN.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/ProgramFolderCopy.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kTotal = 99999998;

support::TempDir& Folder()
{
    static support::TempDir dir("bench_snhost");
    return dir;
}

// A host bound to the test generator; with a path it keeps its progress in
// that SNC file.
std::unique_ptr<CMultiChipSN> MakeHost(const std::string& snc)
{
    // A program folder of the benchmark's own with the test generators: the
    // numbers given out are in its ledger.
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/../bin";
    if (!support::CopyProgramEntry(bin, Folder().str(), "sngen")) return nullptr;
    SetAppDir(Folder().str());
    auto host = std::make_unique<CMultiChipSN>();
    const auto blob = sngen::TestBlob().Bytes();
    if (host->LoadSNGenerator("SnPlugTest") != 1 || host->SetSettingsBlob(blob.data(), uint32_t(blob.size())) != 1 ||
        host->PrepareWindowless("") != 0 || !host->SetRange(1, kTotal, 1))
        return nullptr;
    if (!snc.empty() && host->SaveSNCFile(CString(snc.c_str())) != 1) return nullptr;
    return host;
}

const char* kCreate = "CREATE TABLE SNTable(ProgramIndex INTEGER, SNT INTEGER PRIMARY KEY NOT NULL, "
                      "SNLocation INTEGER, SNLen INTEGER, UID TEXT, ProgramStatus INTEGER, ProgramStart TIME, "
                      "ProgramEnd TIME, VerifyStatus INTEGER, VerifyStart TIME, VerifyEnd TIME, "
                      "VerifyPassCnt INTEGER, VerifyFailCnt INTEGER)";
const char* kInsert = "INSERT INTO SNTable VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)";

// A fresh database in the benchmark folder with its insert prepared.
struct Database {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    uint32_t next = 1;

    explicit Database(const char* name, bool fullSync)
    {
        const std::string path = Folder() / name;
        std::remove(path.c_str());
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        if (fullSync) sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    }
    ~Database()
    {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    bool Insert()
    {
        const uint32_t i = next++;
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_int64(insert, 2, i);
        sqlite3_bind_int64(insert, 3, int64_t(i) * 100 + 357);
        sqlite3_bind_int64(insert, 4, 100);
        sqlite3_bind_text(insert, 5, "", 0, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, 0);
        sqlite3_bind_text(insert, 7, "2010", 4, SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, "2020", 4, SQLITE_STATIC);
        sqlite3_bind_int(insert, 9, 0);
        sqlite3_bind_text(insert, 10, "1220", 4, SQLITE_STATIC);
        sqlite3_bind_text(insert, 11, "1210", 4, SQLITE_STATIC);
        sqlite3_bind_int(insert, 12, 0);
        sqlite3_bind_int(insert, 13, 0);
        const bool ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        return ok;
    }
};

void BM_SocketRoad(benchmark::State& state)
{
    auto host = MakeHost("");
    if (!host) {
        state.SkipWithError("the test generator does not bind");
        return;
    }
    for (auto _ : state) {
        uint32_t index = 0;
        CSerial record;
        if (host->GetSNForSocket(index, "PSIM0001(Site1)", 0, record) != 0) {
            state.SkipWithError("no number");
            break;
        }
        host->TellSNResult(index, 1);
    }
}
BENCHMARK(BM_SocketRoad)->MinTime(0.5)->Repetitions(5);

void BM_SqliteInsertInTransaction(benchmark::State& state)
{
    Database d("transaction.db", false);
    sqlite3_exec(d.db, "begin", nullptr, nullptr, nullptr);
    for (auto _ : state)
        if (!d.Insert()) {
            state.SkipWithError("insert failed");
            break;
        }
    sqlite3_exec(d.db, "commit", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_SqliteInsertInTransaction)->MinTime(0.5)->Repetitions(5);

void BM_EightSocketJob(benchmark::State& state)
{
    auto host = MakeHost(Folder() / "job.snc");
    if (!host) {
        state.SkipWithError("the test generator does not bind");
        return;
    }
    int job = 0;
    for (auto _ : state) {
        uint32_t taken[8];
        for (uint32_t s = 0; s < 8; ++s) {
            CSerial record;
            if (host->GetSNForSocket(taken[s], "PSIM0001(Site1)", s, record) != 0) {
                state.SkipWithError("no number");
                return;
            }
        }
        if (host->SaveBreakPoint() != 1) {
            state.SkipWithError("break point not saved");
            return;
        }
        const bool failure = ++job % 4 == 0;
        for (uint32_t s = 0; s < 8; ++s) {
            if (failure && s == 3) {
                host->PutToReuseQueue(taken[s]);
                host->TellSNResult(taken[s], 0);
            } else {
                host->TellSNResult(taken[s], 1);
            }
        }
        if (host->SaveBreakPoint() != 1) {
            state.SkipWithError("break point not saved");
            return;
        }
    }
}
BENCHMARK(BM_EightSocketJob)->UseRealTime()->MinTime(1.0)->Repetitions(9);

void BM_SqliteAutocommitFull(benchmark::State& state)
{
    Database d("autocommit.db", true);
    for (auto _ : state)
        if (!d.Insert()) {
            state.SkipWithError("insert failed");
            break;
        }
}
BENCHMARK(BM_SqliteAutocommitFull)->UseRealTime()->MinTime(1.0)->Repetitions(9);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_snhost", 900);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("per-socket road vs one insert in a transaction", "BM_SocketRoad",
                                  "BM_SqliteInsertInTransaction", 2.0);
    reporter.PrintRatio("8-socket job with durable break points vs one autocommit insert (FULL)",
                             "BM_EightSocketJob", "BM_SqliteAutocommitFull", 1.5, true);
    return bench::ExitCode();
}
