// Saving the HTML and JSON reports of 64 sites x 8 sockets x 4 adapters x 4
// failure codes, against writing the same bytes through a plain file
// descriptor in the same run: the template page, each fragment of the HTML
// report in one write, and the JSON text in one write. Bound: 3.
#include "BenchRatio.h"

#include "common/CHtmlLogWriter.h"
#include "common/platform/AppDir.h"
#include "devlink/SITEINFO.h"
#include "site/CReporter.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
fs::path g_dir;
std::vector<std::string> g_fragments;   // the template page first
std::string g_json;

void BuildModel()
{
    CReporter& rep = CReporter::GetInstance();
    rep.AttachProject(nullptr);
    rep.AttachDevices(nullptr);
    const uint32_t codes[4] = {0x2074, 0x2081, 0x2072, 0x208A};
    for (int s = 0; s < 64; ++s) {
        SITEINFO site;
        char sn[32];
        std::snprintf(sn, sizeof sn, "PSIM%04d", s + 1);
        site.strSN = sn;
        std::snprintf(sn, sizeof sn, "Site%02d", s + 1);
        site.strAlias = sn;
        site.sktCount = 8;
        rep.AddSite(&site);
        for (int a = 0; a < 4; ++a)
            for (int run = 0; run < 5; ++run) {
                AdapterRecord adp[8];
                uint32_t result[8];
                for (int k = 0; k < 8; ++k) {
                    adp[k] = {uint32_t(run), 100000, uint32_t(a), 0, 0xAD00000000000000ull | uint64_t(s) << 16 |
                                                                         uint64_t(k) << 8 | uint64_t(a)};
                    result[k] = run < 4 ? codes[run] : 0x4000;
                }
                rep.UpdateSite(site.strSN, result, adp, 8);
            }
    }
}

// The fragments of one HTML report: each section starts with a title table.
void CaptureFragments()
{
    const std::string path = (g_dir / "capture.html").string();
    CHtmlLogWriter w;
    if (!w.Open(CString(path), 1)) std::abort();
    const size_t base = size_t(w.GetLength());
    CReporter::GetInstance().WriteHtmlReport(w);
    w.Close();
    const std::string page = support::ReadFile(path);
    const size_t footer = CHtmlLogWriter::kFooter.size();
    g_fragments.push_back(page.substr(0, base));
    const std::string body = page.substr(base - footer, page.size() - base);
    const std::string mark = "<table><tr><td style ='font:10pt Consolas;font-weight:bold;'>";
    size_t from = 0;
    for (size_t at = body.find(mark, 1); at != std::string::npos; at = body.find(mark, at + 1)) {
        g_fragments.push_back(body.substr(from, at - from));
        from = at;
    }
    g_fragments.push_back(body.substr(from));
    CReporter::GetInstance().GetReportJson(g_json);
}

void BM_ReportSave(benchmark::State& state)
{
    CReporter& rep = CReporter::GetInstance();
    const std::string html = (g_dir / "r.html").string();
    for (auto _ : state) {
        if (rep.SaveHtmlReport(CString(html)) != 0) state.SkipWithError("html");
        std::string json;
        rep.GetReportJson(json);
        if (!support::WriteFile((g_dir / "r.json").string(), json)) state.SkipWithError("json");
    }
}

void BM_PlainWrites(benchmark::State& state)
{
    const std::string html = (g_dir / "p.html").string(), json = (g_dir / "p.json").string();
    for (auto _ : state) {
        int fd = ::open(html.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (const std::string& f : g_fragments)
            if (::write(fd, f.data(), f.size()) != ssize_t(f.size())) state.SkipWithError("write");
        ::close(fd);
        fd = ::open(json.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (::write(fd, g_json.data(), g_json.size()) != ssize_t(g_json.size())) state.SkipWithError("write");
        ::close(fd);
    }
}
} // namespace

BENCHMARK(BM_ReportSave)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv)
{
    support::TempDir tmp("mp_bench_report");
    g_dir = tmp.path;
    SetAppDir(g_dir.string());   // no template here: the built-in page is used
    BuildModel();
    CaptureFragments();
    std::printf("%zu HTML writes (%zu bytes of fragments), JSON %zu bytes\n", g_fragments.size(),
                [] {
                    size_t n = 0;
                    for (const auto& f : g_fragments) n += f.size();
                    return n;
                }(),
                g_json.size());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatio("HTML + JSON report save against plain writes", "BM_ReportSave", "BM_PlainWrites", 3.0);
    CReporter::GetInstance().ResetProject();
    return 0;
}
