#include "ChildSanitizerReports.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

namespace support {

namespace {

// The option variables the instrumented programs of this build read, and
// those whose log_path sends their reports to a file. Under the address
// sanitizer, leak reports go where ASan's do; UBSan (GCC's libubsan, loaded
// beside libasan) reads its log_path from UBSAN_OPTIONS.
#if defined(__SANITIZE_THREAD__)
const std::vector<const char*> kRead = {"TSAN_OPTIONS"};
const std::vector<const char*> kRouted = {"TSAN_OPTIONS"};
#elif defined(__SANITIZE_ADDRESS__)
const std::vector<const char*> kRead = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};
const std::vector<const char*> kRouted = {"ASAN_OPTIONS", "UBSAN_OPTIONS"};
#else
const std::vector<const char*> kRead;
const std::vector<const char*> kRouted;
#endif

bool NamesLogPath(const char* options)
{
    std::istringstream in(options ? options : "");
    std::string option;
    while (std::getline(in, option, ':'))
        if (option.rfind("log_path=", 0) == 0) return true;
    return false;
}

} // namespace

ChildSanitizerReports::ChildSanitizerReports()
{
    if (kRouted.empty()) return;
    for (const char* name : kRead)
        if (NamesLogPath(std::getenv(name))) return;
    m_dir = std::make_unique<TempDir>("sanitizer-reports");
    if (m_dir->str().empty()) {
        m_dir.reset();
        return;
    }
    // Options later in the text win, so the log_path goes last. This
    // program read its own options at its start and keeps writing to its
    // standard error, which the test run shows.
    for (const char* name : kRouted) {
        const char* before = std::getenv(name);
        std::string options = before && *before ? std::string(before) + ":" : std::string();
        options += "log_path=" + (*m_dir / "report");
        ::setenv(name, options.c_str(), 1);
    }
}

void ChildSanitizerReports::OwnReportsToStandardError()
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_path("stderr");
#endif
}

std::string ChildSanitizerReports::ReportsIn(const std::string& text, int& state)
{
    // LeakSanitizer's table (print_suppressions, on by default):
    //   -----------------------------------------------------
    //   Suppressions used:
    //     count      bytes template
    //         1         24 libfontconfig.so.1
    //   -----------------------------------------------------
    // ThreadSanitizer's: "ThreadSanitizer: Matched 3 suppressions (pid=1):"
    // and a line "<hits> <kind>:<pattern>" for each.
    // Each line of a table is written on its own, so a table may be cut
    // between two calls: where the text ended is carried in state.
    enum class Table { kNone, kLeakHead, kLeak, kThread };
    Table table = Table(state);
    auto dashes = [](const std::string& line) {
        return line.size() >= 8 && line.find_first_not_of('-') == std::string::npos;
    };
    auto hitLine = [](const std::string& line) {
        size_t i = line.find_first_not_of(' ');
        const size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        return i != digits && i < line.size() && line[i] == ' ' && line.find(':', i) != std::string::npos;
    };
    std::string out, pendingDashes = table == Table::kLeakHead ? std::string(53, '-') + "\n" : std::string();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (table == Table::kLeak) {
            if (dashes(line)) table = Table::kNone;
            continue;
        }
        if (table == Table::kThread) {
            if (hitLine(line)) continue;
            table = Table::kNone;
        }
        if (table == Table::kLeakHead) {
            table = Table::kNone;
            if (line == "Suppressions used:") {
                pendingDashes.clear();
                table = Table::kLeak;
                continue;
            }
            out += pendingDashes;
            pendingDashes.clear();
        }
        if (dashes(line)) {
            pendingDashes = line + "\n";
            table = Table::kLeakHead;
            continue;
        }
        if (line.rfind("ThreadSanitizer: Matched ", 0) == 0 && line.find(" suppressions") != std::string::npos) {
            table = Table::kThread;
            continue;
        }
        out += line + "\n";
    }
    state = int(table);
    // Blank lines around a table are no report either.
    return out.find_first_not_of(" \t\r\n") == std::string::npos ? std::string() : out;
}

std::string ChildSanitizerReports::Take(bool last)
{
    if (!m_dir) return {};
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(m_dir->path, ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string out;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        File& state = m_files[file.string()];
        in.seekg(std::streamoff(state.shown));
        std::string text{std::istreambuf_iterator<char>(in), {}};
        if (!last) text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        if (text.empty()) continue;
        state.shown += text.size();
        std::string reports = ReportsIn(text, state.table);
        if (reports.empty()) continue;
        if (reports.back() != '\n') reports += '\n';
        out += "--- " + file.string() + " ---\n" + reports;
    }
    return out;
}

} // namespace support
