// The report save at the end of a task: its results, the files it leaves,
// the customer report plug-in (the test plug-ins of testing/reportplug) and
// its one-shot configuration.
#include "common/CHtmlLogWriter.h"
#include "common/CLogMsg.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "site/CReporter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The moment behind the "[20260307-090501]" in the file names that html() and json() expect. A
// change here must be made there too.
SYSTEMTIME FixedTime()
{
    SYSTEMTIME st{};
    st.wYear = 2026, st.wMonth = 3, st.wDay = 7, st.wHour = 9, st.wMinute = 5, st.wSecond = 1;
    return st;
}

// The parse result is not checked. Empty text leaves a null value whose members read as empty
// strings, 0 or false, so a missing record shows up as a failed comparison in the test.
Json::Value ReadJson(const std::string& path)
{
    const std::string text = support::ReadFile(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// The reporter and the device manager are shared by the whole process, so SetUp gives each test a
// fresh application folder, its own copy of the plug-ins and one site with one adapter record, and
// TearDown puts the shared state back.
class AutoSave : public ::testing::Test {
public:
    void SetUp() override
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        // Worked out before SetAppDir: afterwards AppDir() would name the empty test folder and
        // the plug-ins would not be found.
        const std::string binDir = bin ? bin : AppDir() + "/../bin";
        SetAppDir(app.str());
        fs::create_directories(app.path / "ReportLib");
        for (const char* plug : {"ReportPlug.so", "ReportPlugNoEntry.so"})
            fs::copy_file(fs::path(binDir) / "ReportLib" / plug, app.path / "ReportLib" / plug);
        Rep().SetClock(&FixedTime);
        Rep().AttachProject(nullptr);
        Rep().AttachDevices(&GDevMng());
        Rep().SetProjectLoadInfo("/p/flash.pyj");
        SITEINFO s;
        s.strSN = "PSIM0001", s.strAlias = "Site1", s.sktCount = 1;
        Rep().AddSite(&s);
        const AdapterRecord adp[1] = {{1, 100, 0, 0, 0xAD01}};
        const uint32_t pass[1] = {0x4000};
        Rep().UpdateSite("PSIM0001", pass, adp, 1);
    }
    void TearDown() override
    {
        // A test may have opened the run log in the test folder with the fixture's log capture
        // attached. It is closed while both still exist.
        CLogMsg::CloseLog();
        // One test's clock refers to a local variable of its body, which is gone by now, so the
        // clock is dropped before the reporter is used again.
        Rep().SetClock(nullptr);
        Rep().ResetProject();
        SetAppDir(std::string());
    }
    static CReporter& Rep() { return CReporter::GetInstance(); }

    // Writes the plug-in's configuration. Result is the code the plug-in hands back, and
    // RecordFile is where it notes what it was given, which the tests read with ReadJson. Title
    // only shows that the text arrives whole.
    void Config(const std::string& name, int result)
    {
        Json::Value c(Json::objectValue);
        c["CustomName"] = name;
        c["Result"] = result;
        c["RecordFile"] = record();
        c["Title"] = "kept for the plug-in";
        support::WriteFile(config(), Json::StyledWriter().write(c));
    }
    std::string config() const { return app / "ReportLib/ReportConfig.json"; }
    std::string record() const { return app / "plug-record.json"; }
    std::string html() const { return app / "log/Report/flash_Report[20260307-090501].html"; }
    std::string json() const { return app / "log/Report/flash_Report[20260307-090501].json"; }
    static bool Exists(const std::string& p) { return fs::exists(p); }

    support::TempDir app{"autosave"};
    support::LogCapture logs;
};

// A save whose clock moves on while it writes (a busy machine): both files
// carry the time the save began.
TEST_F(AutoSave, TheHtmlAndJsonOfOneSaveShareOneName)
{
    int ticks = 0;
    Rep().SetClock([&ticks] {
        SYSTEMTIME st = FixedTime();
        // The first call gives second 1, the one in the expected names, and later calls give 2, 3
        // and so on. The remainder keeps the value within 1 to 59.
        st.wSecond = static_cast<decltype(st.wSecond)>(1 + ticks++ % 59);
        return st;
    });
    Config("ReportPlug", 0);
    CString path;
    // The third argument switches the save on, the fourth asks for files of its own rather than a
    // section in the run log, and the last, when 1, adds the JSON file and the plug-in step.
    ASSERT_EQ(Rep().AutoSaveReport(path, "flash", 1, 1, 1), 0);
    EXPECT_EQ(path.str(), html());
    EXPECT_TRUE(Exists(json()));
    EXPECT_EQ(ReadJson(record())["JsonPath"].asString(), json());
    // Shows that the clock really moved during the save. With a single reading the equal names
    // would prove nothing.
    EXPECT_GT(ticks, 1);
}

TEST_F(AutoSave, OffWritesNothing)
{
    CString path = "old";
    // 1 means switched off, which is not an error. The old path must be emptied so that the caller
    // does not take it for a new report.
    EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 0, 1, 1), 1);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(Exists(app / "log/Report"));
}

TEST_F(AutoSave, NotAloneGoesIntoTheRunLogOnly)
{
    ASSERT_EQ(CLogMsg::InitLog(nullptr, CString(app / "run.html"), &logs), 0);
    Config("ReportPlug", 0);
    for (int format : {0, 1}) {
        CString path = "old";
        EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 0, format), 0) << format;
        EXPECT_TRUE(path.IsEmpty());
    }
    const std::string log = support::ReadFile(app / "run.html");
    size_t sections = 0;
    // Searching on from p + 1 finds the next heading. Two saves must leave two sections.
    for (size_t p = log.find("<span>+</span>Project Report"); p != std::string::npos;
         p = log.find("<span>+</span>Project Report", p + 1))
        ++sections;
    EXPECT_EQ(sections, 2u);
    EXPECT_FALSE(Exists(app / "log/Report"));
    // A successful plug-in run removes its configuration, so the file still being there shows that
    // none took place.
    EXPECT_TRUE(Exists(config())) << "no plug-in ran";
    EXPECT_FALSE(Exists(record()));

    // Without a run log the section cannot be written.
    CLogMsg::CloseLog();
    CString path;
    EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 0, 0), -1);
}

TEST_F(AutoSave, PluginRunsOnceAndItsConfigurationGoes)
{
    Config("ReportPlug", 0);
    // Read before the save, because a successful save deletes the file.
    const std::string text = support::ReadFile(config());
    CString path;
    EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 1, 1), 0);
    EXPECT_EQ(path.str(), html());
    EXPECT_NE(support::ReadFile(html()).find("SiteSN:PSIM0001"), std::string::npos);
    EXPECT_FALSE(Exists(config()));
    EXPECT_TRUE(logs.Has("Report Save Success, Report=" + json(), LOG_WARNING));

    const Json::Value rec = ReadJson(record());
    EXPECT_EQ(rec["JsonPath"].asString(), json());
    EXPECT_EQ(rec["Config"].asString(), text) << "the configuration's whole text";
    EXPECT_TRUE(rec["ReadBack"].asBool());
    EXPECT_EQ(rec["ProjectName"].asString(), "/p/flash.pyj");
    EXPECT_EQ(rec["Pass"].asUInt(), 1u);
    // No temporary file is left beside the report.
    size_t files = 0;
    // The HTML and JSON files make two. A leftover temporary file would make three.
    for (const auto& e : fs::directory_iterator(app.path / "log/Report")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);

    // Consumed: the next save has no configuration.
    EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 1, 1), -2);
}

TEST_F(AutoSave, ResultsOfTheCustomerStep)
{
    // One way for the customer step to fail. The prepare function writes the configuration, and
    // line stays null where no log text is checked. The oversized case is 1,048,576 letters plus
    // 17 characters around them, just over 1 MiB.
    struct Case {
        const char* what;
        std::function<void(AutoSave&)> prepare;
        int result;
        bool configKept;
        const char* line;
        int level;
    } cases[] = {
        {"no configuration", [](AutoSave&) {}, -2, false, "ReportConfig.json Not Exist", LOG_WARNING},
        {"not JSON", [](AutoSave& t) { support::WriteFile(t.config(), "{\"CustomName\": "); }, -5, true, nullptr, 0},
        {"over 1 MiB",
         [](AutoSave& t) { support::WriteFile(t.config(), "{\"CustomName\":\"" + std::string(1 << 20, 'a') + "\"}"); },
         -4, true, nullptr, 0},
        {"missing library", [](AutoSave& t) { t.Config("NoSuchPlug", 0); }, -100, true, nullptr, 0},
        // Nesting once made the reader throw out of the save (and out of the
        // project load that saves the report).
        {"nested 100 deep",
         [](AutoSave& t) {
             // This depth still parses, so the step gets as far as the library, which does not
             // exist: the same -100 as for a missing library.
             support::WriteFile(t.config(), "{\"CustomName\":\"NoSuchPlug\",\"Deep\":" + std::string(100, '[') +
                                                std::string(100, ']') + "}");
         },
         -100, true, nullptr, 0},
        {"nested past the parser's limit",
         [](AutoSave& t) { support::WriteFile(t.config(), std::string(100000, '[') + std::string(100000, ']')); }, -5,
         true, "ReportConfig.json is no JSON text", LOG_ERROR},
        {"not a bare name", [](AutoSave& t) { t.Config("../ReportLib/ReportPlug", 0); }, -100, true,
         "not a bare file name", LOG_ERROR},
        {"no entry", [](AutoSave& t) { t.Config("ReportPlugNoEntry", 0); }, -101, true, nullptr, 0},
        {"plug-in fails", [](AutoSave& t) { t.Config("ReportPlug", -1); }, -1, true, "Report Save Failed, Report=",
         LOG_ERROR},
        {"plug-in code", [](AutoSave& t) { t.Config("ReportPlug", 17); }, 17, true, "Report Save Failed, Report=",
         LOG_ERROR},
    };
    for (const Case& c : cases) {
        // The fixed clock gives every case the same file names. Without this cleaning, the reports
        // of the case before would satisfy the checks below.
        fs::remove(config());
        fs::remove_all(app.path / "log");
        logs.Clear();
        c.prepare(*this);
        CString path;
        EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 1, 1), c.result) << c.what;
        // The reports are written before the customer step, so they remain whatever it returns.
        EXPECT_TRUE(Exists(html())) << c.what;
        EXPECT_TRUE(Exists(json())) << c.what;
        EXPECT_EQ(Exists(config()), c.configKept) << c.what;
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line, c.level)) << c.what;
        }
    }
}

TEST_F(AutoSave, UnwritableReportFolderFails)
{
    // A file where the report folder should be.
    support::WriteFile(app / "log/Report", "x");
    CString path;
    // With a plain file in the folder's place, the save fails even without the JSON file and the
    // plug-in.
    EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 1, 0), -1);
    Config("ReportPlug", 0);
    EXPECT_EQ(Rep().AutoSaveReport(path, "flash", 1, 1, 1), -1) << "the JSON file cannot be created";
    // The save stopped before the plug-in, so the configuration is kept for a later one.
    EXPECT_TRUE(Exists(config()));
}

} // namespace
