// Shared by the benchmarks. A bound is judged on the median of at least
// kMinRounds rounds, and every judged ratio is printed as min / median / max
// of its rounds, so one round disturbed by the machine's other load neither
// passes nor fails a bound. Every benchmark has a time-out of its own: a run
// that does not finish is a failure (exit code 124), not a hang. The exit
// code is 0 only when every bound held.
//
// Two ways to collect rounds:
// - RatioReporter, for Google Benchmark runs with repetitions (run in random
//   turns, so a change in the machine's load falls on both sides alike): the
//   median of the measured benchmark's rounds against that of its reference;
// - bench::Rounds, for benchmarks that time both sides themselves, one
//   round of the measured work next to one of its reference.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

constexpr size_t kMinRounds = 5;

struct Spread {
    double min = 0, median = 0, max = 0;
    size_t n = 0;
};

inline Spread SpreadOf(std::vector<double> v)
{
    Spread s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    const size_t h = v.size() / 2;
    s.median = v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
    return s;
}

// Whether every judged bound of the run held; main's exit code.
inline bool& AllHeld()
{
    static bool held = true;
    return held;
}

inline int ExitCode() { return AllHeld() ? 0 : 1; }

// Processor seconds of the whole process, every thread's user and system
// time: what both ends of an in-process exchange cost together.
inline double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Prints "<what>: ratio min/median/max a / b / c over n rounds (bound B) ok|OVER"
// and judges the median: under the bound holds. Fewer rounds than
// kMinRounds is a failure of its own.
inline bool Judge(const char* what, const std::vector<double>& ratios, double bound)
{
    const Spread s = SpreadOf(ratios);
    bool ok = s.n >= kMinRounds && s.median > 0 && s.median < bound;
    if (s.n < kMinRounds)
        std::printf("%s: %zu rounds, fewer than %zu: FAILED\n", what, s.n, kMinRounds);
    else
        std::printf("%s: ratio min/median/max %.3f / %.3f / %.3f over %zu rounds (bound %.2f) %s\n", what, s.min,
                    s.median, s.max, s.n, bound, ok ? "ok" : "OVER");
    std::fflush(stdout);
    if (!ok) AllHeld() = false;
    return ok;
}

// Prints min / median / max of a quantity that is shown, not judged.
inline void Show(const char* what, const std::vector<double>& values, double scale, const char* unit)
{
    const Spread s = SpreadOf(values);
    std::printf("%s: min/median/max %.3f / %.3f / %.3f %s over %zu rounds\n", what, s.min * scale,
                s.median * scale, s.max * scale, unit, s.n);
    std::fflush(stdout);
}

// A quantity judged against an upper bound on its median ("at most").
inline bool JudgeAtMost(const char* what, const std::vector<double>& values, double bound, double scale,
                        const char* unit)
{
    const Spread s = SpreadOf(values);
    const bool ok = s.n >= 1 && s.median <= bound;
    std::printf("%s: min/median/max %.3f / %.3f / %.3f %s over %zu rounds (bound %.3f %s) %s\n", what,
                s.min * scale, s.median * scale, s.max * scale, unit, s.n, bound * scale, unit, ok ? "ok" : "OVER");
    std::fflush(stdout);
    if (!ok) AllHeld() = false;
    return ok;
}

// Measured and reference seconds of each round, for benchmarks that time
// both sides themselves.
class Rounds {
public:
    void Add(double measured, double reference)
    {
        m_measured.push_back(measured);
        m_reference.push_back(reference);
    }
    size_t Count() const { return m_measured.size(); }
    std::vector<double> Ratios() const
    {
        std::vector<double> r;
        for (size_t i = 0; i < m_measured.size(); ++i)
            if (m_reference[i] > 0) r.push_back(m_measured[i] / m_reference[i]);
        return r;
    }
    Spread Measured() const { return SpreadOf(m_measured); }
    Spread Reference() const { return SpreadOf(m_reference); }
    // Prints both sides' spreads in milliseconds and judges the ratio.
    bool Judge(const char* what, double bound) const
    {
        const Spread m = Measured(), r = Reference();
        std::printf("%s: measured min/median/max %.3f / %.3f / %.3f ms, reference %.3f / %.3f / %.3f ms\n", what,
                    m.min * 1e3, m.median * 1e3, m.max * 1e3, r.min * 1e3, r.median * 1e3, r.max * 1e3);
        return bench::Judge(what, Ratios(), bound);
    }

private:
    std::vector<double> m_measured, m_reference;
};

// Ends the process with exit code 124 when the run is not over after the
// given seconds (MP_BENCH_TIMEOUT in the environment overrides them).
class Watchdog {
public:
    Watchdog(const char* name, int seconds) : m_name(name)
    {
        if (const char* env = std::getenv("MP_BENCH_TIMEOUT")) seconds = std::max(1, std::atoi(env));
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> l(m_lock);
            if (m_cv.wait_for(l, std::chrono::seconds(seconds), [this] { return m_done; })) return;
            std::fprintf(stderr, "%s: did not finish within %d s: FAILED\n", m_name, seconds);
            std::fprintf(stdout, "%s: did not finish within %d s: FAILED\n", m_name, seconds);
            std::fflush(nullptr);
            _exit(124);
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    const char* m_name;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// Initializes Google Benchmark with the repetitions of all benchmarks in
// random turns (a change in the machine's load falls on both sides of a
// ratio alike) and runs them through the reporter (null: the console).
inline void RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter* reporter)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (reporter) benchmark::RunSpecifiedBenchmarks(reporter);
    else benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace bench

// For benchmarks whose judging happens inside the benchmark functions.
#define BENCH_MAIN(name, timeoutSeconds)                                                                              \
    int main(int argc, char** argv)                                                                                   \
    {                                                                                                                 \
        bench::Watchdog watchdog(name, timeoutSeconds);                                                               \
        bench::RunBenchmarks(argc, argv, nullptr);                                                                    \
        return bench::ExitCode();                                                                                     \
    }

// Remembers the time of every repetition of every benchmark of the run, so
// that main can judge each measured ratio against its bound. The ratio uses
// CPU time (user and system), so that other load on the machine counts
// against neither side; wall time for work that waits on the disk.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
                m_cpu[r.run_name.function_name].push_back(r.cpu_accumulated_time / double(r.iterations));
                m_real[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
            }
    }
    // Median seconds of a benchmark's rounds; 0 when it has none.
    double Seconds(const std::string& name, bool wallTime = false) const
    {
        const auto& m = wallTime ? m_real : m_cpu;
        auto it = m.find(name);
        return it == m.end() ? 0.0 : bench::SpreadOf(it->second).median;
    }
    // Seconds of each round of a benchmark, in the order they ran.
    std::vector<double> RoundSeconds(const std::string& name, bool wallTime = false) const
    {
        const auto& m = wallTime ? m_real : m_cpu;
        auto it = m.find(name);
        return it == m.end() ? std::vector<double>() : it->second;
    }
    // Judges measured over reference: the rounds of the two sides ran in
    // random turns, not side by side, so the judged ratio is that of the
    // two medians; both sides' spreads and the spread of the round-by-round
    // ratios are printed with it. With wallTime the ratio compares wall time
    // (for work bound by the disk's flushes or the loopback's latency, which
    // cost no processor time).
    bool PrintRatio(const char* what, const std::string& measured, const std::string& reference, double bound,
                    bool wallTime = false) const
    {
        const auto& m = wallTime ? m_real : m_cpu;
        auto a = m.find(measured), b = m.find(reference);
        if (a == m.end() || b == m.end()) {
            std::printf("%s: missing measurement: FAILED\n", what);
            bench::AllHeld() = false;
            return false;
        }
        const bench::Spread x = bench::SpreadOf(a->second), y = bench::SpreadOf(b->second);
        std::vector<double> ratios;
        for (size_t i = 0; i < std::min(a->second.size(), b->second.size()); ++i)
            if (b->second[i] > 0) ratios.push_back(a->second[i] / b->second[i]);
        const bench::Spread r = bench::SpreadOf(ratios);
        const double ratio = y.median > 0 ? x.median / y.median : 0;
        const bool ok = std::min(x.n, y.n) >= bench::kMinRounds && ratio > 0 && ratio < bound;
        std::printf("%s: measured min/median/max %.4g / %.4g / %.4g ms, reference %.4g / %.4g / %.4g ms over %zu/%zu "
                    "rounds; round ratios %.3f / %.3f / %.3f\n",
                    what, x.min * 1e3, x.median * 1e3, x.max * 1e3, y.min * 1e3, y.median * 1e3, y.max * 1e3, x.n, y.n,
                    r.min, r.median, r.max);
        std::printf("%s: ratio of the medians %.3f (bound %.2f) %s\n", what, ratio, bound,
                    ok ? "ok" : (std::min(x.n, y.n) < bench::kMinRounds ? "FAILED (too few rounds)" : "OVER"));
        std::fflush(stdout);
        if (!ok) bench::AllHeld() = false;
        return ok;
    }

private:
    std::map<std::string, std::vector<double>> m_cpu;
    std::map<std::string, std::vector<double>> m_real;
};
