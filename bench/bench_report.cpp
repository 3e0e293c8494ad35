// Saving the HTML and JSON reports of 64 sites x 8 sockets x 4 adapters x 4
// failure codes as the end of a task does (AutoSaveReport: the HTML report
// file and the JSON report beside it), against writing the same bytes through
// a plain file descriptor in the same run: the template page, each fragment
// the HTML report appends, the footer, and the JSON text, one write each.
// Both sides produce byte-identical files. Bound: 2.5.
#include "BenchRatio.h"

#include "common/CHtmlLogWriter.h"
#include "common/ReturnCodes.h"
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
std::string g_html, g_json;            // the files one save writes
std::vector<std::string> g_fragments;  // the template page (less its footer), each append, the footer

SYSTEMTIME FixedTime()
{
    SYSTEMTIME st{};
    st.wYear = 2026, st.wMonth = 12, st.wDay = 14, st.wHour = 20, st.wMinute = 30, st.wSecond = 5;
    return st;
}

void BuildModel()
{
    CReporter& rep = CReporter::GetInstance();
    rep.AttachProject(nullptr);
    rep.AttachDevices(nullptr);
    rep.SetClock(FixedTime);   // one file name for every save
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

int Save()
{
    CString path;
    return CReporter::GetInstance().AutoSaveReport(path, "Bench", 1, 1, 1);
}

// One save, then its HTML report cut into the pieces the writer appended:
// the head, every section (each starts with a title table) and the closing.
bool CaptureFragments()
{
    // No ReportLib/ReportConfig.json: both files are written, no plug-in runs.
    if (Save() != rcode::report::kNoConfig) return false;
    const fs::path folder = g_dir / "log" / "Report";
    g_html = (folder / "Bench_Report[20261214-203005].html").string();
    g_json = (folder / "Bench_Report[20261214-203005].json").string();
    const std::string page = support::ReadFile(g_html);

    CHtmlLogWriter w;
    if (!w.Open(CString((g_dir / "empty.html").string()), 1)) return false;
    const size_t footer = CHtmlLogWriter::kFooter.size();
    const size_t base = size_t(w.GetLength()) - footer;   // the template page less its footer
    w.Close();
    const std::string body = page.substr(base, page.size() - footer - base);
    g_fragments.push_back(page.substr(0, base));
    const std::string mark = "<table><tr><td style ='font:10pt Consolas;font-weight:bold;'>";
    const std::string closing = "<tr><td><hr/></td></tr>\r\n<br/>\r\n</div>\r\n";
    const size_t end = body.size() - closing.size();
    if (body.compare(end, closing.size(), closing) != 0) return false;
    size_t from = 0;
    for (size_t at = body.find(mark, 1); at != std::string::npos && at < end; at = body.find(mark, at + 1)) {
        g_fragments.push_back(body.substr(from, at - from));
        from = at;
    }
    g_fragments.push_back(body.substr(from, end - from));
    g_fragments.push_back(closing);
    g_fragments.push_back(std::string(CHtmlLogWriter::kFooter));
    return true;
}

bool WriteAll(int fd, const std::string& s) { return ::write(fd, s.data(), s.size()) == ssize_t(s.size()); }

void PlainWrites(const std::string& html, const std::string& json, const std::string& jsonText, bool& ok)
{
    int fd = ::open(html.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (const std::string& f : g_fragments) ok = WriteAll(fd, f) && ok;
    ::close(fd);
    fd = ::open(json.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ok = WriteAll(fd, jsonText) && ok;
    ::close(fd);
}

void BM_ReportSave(benchmark::State& state)
{
    for (auto _ : state)
        if (Save() != rcode::report::kNoConfig) state.SkipWithError("save");
}

void BM_PlainWrites(benchmark::State& state)
{
    const std::string html = (g_dir / "p.html").string(), json = (g_dir / "p.json").string();
    const std::string jsonText = support::ReadFile(g_json);
    for (auto _ : state) {
        bool ok = true;
        PlainWrites(html, json, jsonText, ok);
        if (!ok) state.SkipWithError("write");
    }
}
} // namespace

BENCHMARK(BM_ReportSave)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond)->Repetitions(9);

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_report", 600);
    support::TempDir tmp("mp_bench_report");
    g_dir = tmp.path;
    SetAppDir(g_dir.string());   // no template here: the built-in page is used
    BuildModel();
    if (!CaptureFragments()) {
        std::printf("the report save failed or its HTML has an unexpected form\n");
        return 1;
    }
    // Both sides write the same bytes.
    bool ok = true;
    PlainWrites((g_dir / "p.html").string(), (g_dir / "p.json").string(), support::ReadFile(g_json), ok);
    if (!ok || support::ReadFile((g_dir / "p.html").string()) != support::ReadFile(g_html)) {
        std::printf("the plain writes do not reproduce the report file\n");
        return 1;
    }
    size_t bytes = 0;
    for (const auto& f : g_fragments) bytes += f.size();
    std::printf("HTML: %zu writes, %zu bytes; JSON: 1 write, %zu bytes\n", g_fragments.size(), bytes,
                support::ReadFile(g_json).size());
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    reporter.PrintRatio("HTML + JSON report save against plain writes", "BM_ReportSave", "BM_PlainWrites", 2.5);
    CReporter::GetInstance().SetClock({});
    CReporter::GetInstance().ResetProject();
    return bench::ExitCode();
}
