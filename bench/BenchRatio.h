// Shared by the benchmarks: remembers the time of every benchmark of the
// run, so that main can print each measured ratio next to its bound. The
// ratio uses CPU time (user and system) of the fastest repetition, so that
// other load on the machine does not count against either side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
                // The fastest repetition: the least disturbed by the machine.
                double t = r.cpu_accumulated_time / double(r.iterations);
                auto it = m_seconds.find(r.run_name.function_name);
                if (it == m_seconds.end() || t < it->second) m_seconds[r.run_name.function_name] = t;
                // Wall time too, for work that waits on the disk.
                double w = r.real_accumulated_time / double(r.iterations);
                auto jt = m_real.find(r.run_name.function_name);
                if (jt == m_real.end() || w < jt->second) m_real[r.run_name.function_name] = w;
            }
    }
    double Seconds(const std::string& name) const
    {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }
    double RealSeconds(const std::string& name) const
    {
        auto it = m_real.find(name);
        return it == m_real.end() ? 0.0 : it->second;
    }
    // Prints "<what>: ratio R (bound B) ok|OVER"; true when under the bound.
    // With wallTime the ratio compares wall time (for work bound by the disk's
    // flushes, which cost no processor time).
    bool PrintRatio(const char* what, const std::string& measured, const std::string& reference, double bound,
                    bool wallTime = false) const
    {
        double m = wallTime ? RealSeconds(measured) : Seconds(measured);
        double r = wallTime ? RealSeconds(reference) : Seconds(reference);
        if (m <= 0 || r <= 0) {
            std::printf("%s: missing measurement\n", what);
            return false;
        }
        double ratio = m / r;
        std::printf("%s: ratio %.3f (bound %.2f) %s\n", what, ratio, bound, ratio < bound ? "ok" : "OVER");
        return ratio < bound;
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_real;
};
