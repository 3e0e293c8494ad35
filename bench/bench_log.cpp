// Run-log throughput: 16 threads logging into one run log, against the same
// bytes written by 16 threads with plain buffered writes to one file in the
// same run; and the cost of one line on a fresh file against a file that is
// already 64 MB long (it must not grow with the file).
#include "BenchRatio.h"
#include "common/platform/AppDir.h"
#include "common/CHtmlLogWriter.h"
#include "common/CLogMsg.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
fs::path g_dir;
CLogMsg g_owner;
std::FILE* g_plain = nullptr;
std::mutex g_plainMx;
constexpr long kRewindBytes = 64L << 20;   // keeps the plain file from filling the disk
const char* kText = "Site 192.168.1.%d SKT%d Program OK, checksum 0x5A3C91E7, time 1234 ms";

void OpenRunLog(const char* name)
{
    std::string path = (g_dir / name).string();
    if (CLogMsg::InitLog(&g_owner, path.c_str(), nullptr) != 0) std::abort();
}

void BM_RunLog16(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        CLogMsg::SetRollOverLimit(64ull << 20);   // LogSize 64
        OpenRunLog("run.html");
    }
    CLogMsg obj;
    int i = int(state.thread_index());
    for (auto _ : state) obj.PrintLog(LOG_NORMAL, kText, i, i % 8);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        CLogMsg::CloseLog();
        CLogMsg::SetRollOverLimit(0);
    }
}
BENCHMARK(BM_RunLog16)->Threads(16)->UseRealTime()->MinTime(3.0)->Repetitions(5);

void BM_PlainBuffered16(benchmark::State& state)
{
    if (state.thread_index() == 0) g_plain = std::fopen((g_dir / "plain.html").string().c_str(), "wb");
    // The bytes of one run-log paragraph for the same line.
    char text[256];
    int i = int(state.thread_index());
    std::snprintf(text, sizeof text, kText, i, i % 8);
    std::string line = "<p class='logtime'> [2024/03/05 08:07:06-N] &nbsp;</p><p class = 'lognormal'>";
    for (const char* p = text; *p; ++p) line += *p == ' ' ? std::string("&nbsp") : std::string(1, *p);
    line += "</p><br/>\r\n";
    for (auto _ : state) {
        std::lock_guard<std::mutex> l(g_plainMx);   // whole lines, as the run log gives
        std::fwrite(line.data(), 1, line.size(), g_plain);
        if (std::ftell(g_plain) > kRewindBytes) std::rewind(g_plain);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fclose(g_plain);
        g_plain = nullptr;
    }
}
BENCHMARK(BM_PlainBuffered16)->Threads(16)->UseRealTime()->MinTime(3.0)->Repetitions(5);

void LineAtFileSize(benchmark::State& state, int64_t megabytes)
{
    OpenRunLog("size.html");
    auto writer = CLogMsg::GetRunLogWriter();
    std::string chunk(1 << 20, 'x');
    for (int64_t mb = 0; mb < megabytes; ++mb) writer->AppendHtml(chunk.data(), chunk.size());
    writer.reset();
    CLogMsg obj;
    for (auto _ : state) obj.PrintLog(LOG_NORMAL, kText, 1, 1);
    state.SetItemsProcessed(state.iterations());
    CLogMsg::CloseLog();
}
void BM_LineOnFreshFile(benchmark::State& state) { LineAtFileSize(state, 0); }
void BM_LineOn64MBFile(benchmark::State& state) { LineAtFileSize(state, 64); }
BENCHMARK(BM_LineOnFreshFile)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_LineOn64MBFile)->MinTime(1.0)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_log", 600);
    support::TempDir tmp("mp_bench_log");
    g_dir = tmp.path;
    SetAppDir(g_dir.string());   // no template here: the built-in page is used
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    // Time per line, round by round; shown, not judged.
    auto ratios = [&](const char* a, const char* b) {
        const std::vector<double> x = reporter.RoundSeconds(a, true), y = reporter.RoundSeconds(b, true);
        std::vector<double> r;
        for (size_t k = 0; k < std::min(x.size(), y.size()); ++k)
            if (y[k] > 0) r.push_back(x[k] / y[k]);
        return r;
    };
    bench::Show("run log, 16 threads, time per line against plain buffered writes",
                ratios("BM_RunLog16", "BM_PlainBuffered16"), 1, "x");
    bench::Show("one line on a 64 MB file against a fresh file, time per line",
                ratios("BM_LineOn64MBFile", "BM_LineOnFreshFile"), 1, "x");
    return bench::ExitCode();
}
