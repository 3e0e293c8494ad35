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

std::string ChildSanitizerReports::Take()
{
    if (!m_dir) return {};
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(m_dir->path, ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string out;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::uintmax_t& shown = m_shown[file.string()];
        in.seekg(std::streamoff(shown));
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        if (text.empty()) continue;
        shown += text.size();
        out += "--- " + file.string() + " ---\n" + text;
        if (text.back() != '\n') out += '\n';
    }
    return out;
}

} // namespace support
