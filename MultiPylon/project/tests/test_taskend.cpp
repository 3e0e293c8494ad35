// The end of a task: the TASKDONE event of the system log, also at exit
// without a project, and the note when report saving is off; the
// serial-number data file the loaded project asks its generator host for.
#include "project/CProjInfo.h"
#include "project/ISNHost.h"
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "support/LogCapture.h"
#include "support/RecordingReportFeed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Each case calls AutoSaveReport with one reason code and then reads the system log back from
// disk. Reason 0 must write TASKDONE even without a project, reason 1 only with one. Report saving
// stays off throughout, so the same call also shows when the note about it is logged.
TEST(TaskEnd, TaskDoneEventWithAndWithoutProject)
{
    const struct {
        int reason;
        bool loaded;
        bool event;
        // Looked for only when event is true, so the row that expects no event leaves it empty.
        const char* flag;
    } cases[] = {
        {0, false, true, "ExitApp"},     // exit writes the event without a project
        {1, false, false, ""},           // another load without a project: none
        {1, true, true, "ChangePyj"},
    };
    for (const auto& c : cases) {
        // A fresh directory per case: events.log holds just this case's text, so a TASKDONE from
        // an earlier row cannot satisfy a later one.
        support::TempDir dir("taskend");
        support::LogCapture log;
        RecordingReportFeed feed;
        CMultiCfg cfg;
        cfg.SysLogEnable = 1;
        cfg.ReportAutoSave = 0;
        // Declared after cfg and feed, so it is destroyed before the objects whose addresses it is
        // given.
        CProjInfo p;
        p.SetSettings(&cfg);
        p.SetReportFeed(&feed);
        // A non-empty project name is all that separates the loaded cases from the others.
        if (c.loaded) p.m_strProjName = "demo";
        ASSERT_EQ(p.m_sysLog.OpenFile((dir.str() + "/events.log").c_str()), 1);
        p.AutoSaveReport(c.reason);
        // Closed before the read below, so the check does not depend on when the log writes its
        // text out.
        p.m_sysLog.Close();
        const std::string text = support::ReadFile(dir.str() + "/events.log");
        EXPECT_EQ(text.find("TASKDONE") != std::string::npos, c.event) << c.reason << c.loaded;
        if (c.event) {
            EXPECT_NE(text.find(c.flag), std::string::npos) << text;
        }
        // Report saving off: noted when another project is loaded, even without one before.
        EXPECT_EQ(log.Has("Report AutoSave Is Not Enabled"), c.reason == 1) << c.reason << c.loaded;
    }
}

namespace {
// A generator host that only names its generator and records the data file
// it is asked for.
class DataFileHost : public ISNHost {
public:
    // The name takes part in deciding whether a data file is wanted: the cases below pass an
    // ordinary name, two spellings of Disable and an empty text.
    explicit DataFileHost(const char* name) : m_name(name) {}
    void SetChipName(const CString&) override {}
    CString GetGeneratorName() const override { return m_name; }
    int IsSNCFileMode() const override { return 0; }
    uint32_t GetProgramIndex() const override { return 1; }
    uint32_t GetEndIndex() const override { return 2; }
    int UnloadSNGenerator() override { return 1; }
    void ClearSNConfig() override {}
    int LoadSNCModeFile(const CString&) override { return -1; }
    int CreateSNCFile(const CString&, const CString&, const CChipSN&) override { return 0; }
    LegacySNCFile MatchLegacySNCFile(const CString&, const CString&, const CChipSN&) override
    {
        return LegacySNCFile::kNone;
    }
    CString LegacySNCFileName(const CString&, const CChipSN&) override { return CString(); }
    int HoldSNCFile(const CString&) override { return 0; }
    FormerSNCFile TakeOverFormerSNCFile(const CString&, const CString&, const CString&, const CChipSN&) override
    {
        return FormerSNCFile::kNone;
    }
    int LoadLegacySNCFile(const CString&) override { return 0; }
    int LoadSNGenerator(const CString&) override { return 0; }
    int SaveSNGerCtrlsValue() override { return 1; }
    int PrepareWindowless() override { return 0; }
    bool IsSNServerConnected() const override { return connected; }
    int GenerateSNDataFile(const SNDataFileDesc& desc) override
    {
        // Kept as a copy, so the test can compare the description after the call has returned.
        asked.push_back(desc);
        return 1;
    }
    bool NextUniqueID(uint64_t&) override { return false; }

    CString m_name;
    bool connected = true;
    std::vector<SNDataFileDesc> asked;
};
} // namespace

// The expected checksum text depends on the value's width: 0x12345678 fits 32 bits and shows eight
// digits, while 0x1ABCD shifted left by 32 and or-ed with 0x42 needs more and shows sixteen,
// 0x0001ABCD00000042. A checksum extension follows after three spaces.
TEST(TaskEnd, SerialNumberDataFileOfTheLoadedProject)
{
    const struct {
        const char* generator;
        bool loaded;
        bool connected;
        uint64_t checksum;
        bool extension;
        const char* checksumText;   // nullptr: no data file asked for
    } cases[] = {
        {"SnPlugTest", true, true, 0x12345678u, false, "0x12345678"},
        {"SnPlugTest", true, true, 0x1ABCDull << 32 | 0x42, false, "0x0001ABCD00000042"},
        {"SnPlugTest", true, true, 0x42, true, "0x00000042   ([CRC:0xBEEF])"},
        {"SnPlugTest", false, true, 0x42, false, nullptr},   // no project: nothing to describe
        {"SnPlugTest", true, false, 0x42, false, nullptr},   // no server to make it for
        {"Disable", true, true, 0x42, false, nullptr},
        {"DISABLE", true, true, 0x42, false, nullptr},       // any case
        {"", true, true, 0x42, false, nullptr},
    };
    for (const auto& c : cases) {
        support::LogCapture log;
        CProjInfo p;
        auto host = std::make_unique<DataFileHost>(c.generator);
        // Taken before the move: ownership then leaves the test, and this pointer is its one way
        // to set the server state and read the requests.
        DataFileHost* seen = host.get();
        seen->connected = c.connected;
        p.SetSNHost(std::move(host));
        if (c.loaded) p.m_strProjName = "demo";
        p.m_chipData.m_chip.name = "W25Q128JVSIQ";
        p.m_chipData.m_chip.adapter = "ADP-8X-SOP8-208";
        p.m_options.m_checksum = c.checksum;
        if (c.extension) {
            ASSERT_NE(p.m_checksumExt.Parse("{\"ChecksumToShow\":[{\"Name\":\"CRC\",\"Value\":\"0xBEEF\"}]}"), 0);
            p.m_checksumExt.m_valid = 1;
        }
        p.GenerateSNDataFile();
        if (!c.checksumText) {
            // Both traces are checked, so a log line without a request would fail as well.
            EXPECT_TRUE(seen->asked.empty()) << c.generator << c.loaded;
            EXPECT_FALSE(log.Has("Generate the snfile")) << c.generator << c.loaded;
            continue;
        }
        // An ASSERT, because asked[0] below would be out of bounds with no request; the exact
        // count also rules out a repeated one.
        ASSERT_EQ(seen->asked.size(), 1u) << c.checksumText;
        const SNDataFileDesc& d = seen->asked[0];
        const std::string path = AppDir() + "/tools/sndatafile/tmp";
        EXPECT_EQ(d.PathName, path);
        EXPECT_EQ(d.ChipName, "W25Q128JVSIQ");
        EXPECT_EQ(d.AdpName, "ADP-8X-SOP8-208");
        EXPECT_EQ(d.CheckSum, c.checksumText);
        EXPECT_EQ(d.SNGen, c.generator);
        EXPECT_TRUE(log.Has("Generate the snfile, path is " + path + " "));
    }
}
