// The Tavon plug-in loaded from the program folder as the main program loads
// it: the CSV it writes against a golden file, the failure codes, and that a
// failure leaves no file behind.
#include "common/platform/DynLib.h"
#include "common/abi/CustomReportApi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test loads the plug-in anew and calls its entry with a report path and a configuration
// text. Config builds that text around the output folder, and the tests then judge the returned
// code, the written file and the number of entries in the folder. A failed load leaves the entry
// pointer null, so the tests assert it before the first call. The library stays loaded until the
// holder goes out of scope, because the pointer leads into it.
struct TavonLib {
    TavonLib()
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        module = LoadLibrary((std::string(bin ? bin : ".") + "/ReportLib/Tavon.so").c_str());
        if (module) create = GetProc<QJ_CreateCustomReportFn>(module, QJ_CUSTOM_REPORT_ENTRY);
    }
    ~TavonLib()
    {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    QJ_CreateCustomReportFn create = nullptr;
};

// Folder and format go into the JSON unescaped, so neither may hold a double quote or a backslash.
std::string Config(const std::string& folder, const std::string& format = "csv")
{
    return R"({"DestSavePath":")" + folder + R"(","DestFileFormat":")" + format +
           R"(","CustomName":"Tavon","Config":{"MaterialNo":"M-100","FileSoftwareVersion":"V7","OperatorID":"op7",
           "WorkOrder":"WO-9","ExtItem2":"x2"}})";
}

// Counts files and subfolders directly in the folder, whatever their names, so a leftover
// temporary file shows up without its name being known. A missing folder makes the iterator throw.
size_t Entries(const std::string& folder)
{
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

} // namespace

TEST(Tavon, WritesTheGoldenCsvNamedAfterProjectAndTime)
{
    TavonLib lib;
    ASSERT_NE(lib.create, nullptr);
    support::TempDir out("tavon");
    ASSERT_EQ(lib.create(TAVON_TEST_DATA "/report.json", Config(out.str()).c_str()), 0);
    const std::string written = support::ReadFile(out / "board_Report[2024-05-01-10-20-30].csv");
    EXPECT_EQ(written, support::ReadFile(TAVON_TEST_DATA "/board_Report.csv"));
    // Only the report itself: no temporary file stays beside it.
    EXPECT_EQ(Entries(out.str()), 1u);

    // A second run over the same report replaces the file.
    ASSERT_EQ(lib.create(TAVON_TEST_DATA "/report.json", Config(out.str()).c_str()), 0);
    // The same report gives the same name, so the count stays 1; a second name or a leftover would
    // make it 2.
    EXPECT_EQ(Entries(out.str()), 1u);
}

TEST(Tavon, ReportWithoutSitesGivesTheHeaderAlone)
{
    TavonLib lib;
    ASSERT_NE(lib.create, nullptr);
    support::TempDir out("tavon");
    // A '/' folder part counts like '\'; every ".pyj" goes.
    const std::string report = out.File("in/empty.json", R"({"BasicInformation":{"ProjectName":"/p/a.pyj.pyj",
        "CurrentTime":"1:2"},"OverallStatistics":{}})");
    // The plug-in answers a missing output folder with -7, so the folder has to exist before the
    // call.
    std::filesystem::create_directory(out / "csv");
    ASSERT_EQ(lib.create(report.c_str(), Config(out / "csv", "txt").c_str()), 0);
    // The first CR LF must be the last two characters, which means exactly one line. An empty text
    // fails as well: find gives npos, while size() - 2 wraps to one less than that.
    EXPECT_EQ(support::ReadFile(out / "csv/a_Report[1-2].txt").find("\r\n"),
              support::ReadFile(out / "csv/a_Report[1-2].txt").size() - 2);
}

TEST(Tavon, FailuresReturnTheirCodeAndLeaveNoFile)
{
    TavonLib lib;
    ASSERT_NE(lib.create, nullptr);
    support::TempDir tmp("tavon");
    const std::string out = tmp / "out";
    // The inputs lie in the parent folder, so this one starts empty and a count of 0 is
    // meaningful.
    std::filesystem::create_directory(out);
    const std::string good = TAVON_TEST_DATA "/report.json";
    const std::string bad = tmp.File("bad.json", "{\"BasicInformation\":");
    const std::string noFolder = tmp.File("nofolder.json", R"({"BasicInformation":{"ProjectName":"board.pyj"}})");
    const std::string cfg = Config(out), cfgGone = Config(tmp / "gone"), cfgEscape = Config(out, "csv/../x");
    const std::string missing = tmp / "none.json";
    // The rows hold bare pointers into the strings above, which must outlive the loop.
    struct Case {
        const char* what;
        const char* report;
        const char* config;
        int code;
    } cases[] = {
        {"null report path", nullptr, cfg.c_str(), -1},
        {"null configuration", good.c_str(), nullptr, -1},
        {"configuration not JSON", good.c_str(), "{\"DestSavePath\":", -2},
        {"report missing", missing.c_str(), cfg.c_str(), -3},
        {"report not JSON", bad.c_str(), cfg.c_str(), -5},
        {"project name without folder", noFolder.c_str(), cfg.c_str(), -6},
        {"output folder missing", good.c_str(), cfgGone.c_str(), -7},
        {"format naming another folder", good.c_str(), cfgEscape.c_str(), -7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.create(c.report, c.config), c.code) << c.what;
        // The rows share one folder, so a file left by one row would fail the rows after it too.
        EXPECT_EQ(Entries(out), 0u) << c.what;
    }
}
