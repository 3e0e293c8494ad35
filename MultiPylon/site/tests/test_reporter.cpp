// The report model: sites, per-socket and per-adapter counts, failure codes,
// bottom boards, the project information and the report lock.
#include "devlink/SITEINFO.h"
#include "site/CReporter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingLog : public CLogMsg {
public:
    void PrintLog(int level, const char* fmt, ...) override
    {
        char b[4096];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> l(lock);
        lines.push_back({level, b});
    }
    std::mutex lock;
    std::vector<std::pair<int, std::string>> lines;
};

// The model is one per process: every test starts and ends with it empty.
class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rep().ResetProject();
        Rep().SetLogger(&log);
        site.strSN = "PSIM0001";
        site.strAlias = "Site1";
        site.sktCount = 8;
        for (int i = 0; i < 8; ++i) {
            adapters[i] = AdapterRecord{10u + i, 1000, 1, 0, 0xA000u + i};
        }
    }
    void TearDown() override
    {
        Rep().SetLogger(nullptr);
        Rep().ResetProject();
    }
    static CReporter& Rep() { return CReporter::GetInstance(); }

    RecordingLog log;
    SITEINFO site;
    AdapterRecord adapters[8];
};

TEST_F(ReporterTest, SiteNeverAddedIsRefusedAndLogged)
{
    const uint32_t codes[8] = {0x4000};
    EXPECT_EQ(Rep().UpdateSite("NOPE", codes, adapters, 1), -3);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::make_pair(2, std::string("Reporter UpdateSite Fail, NOPE Not Add in ReportMap")));
    uint32_t pass = 9, fail = 9;
    EXPECT_EQ(Rep().GetSiteCounters("NOPE", pass, fail), -3);
    EXPECT_EQ(Rep().SiteCount(), 0u);
}

TEST_F(ReporterTest, ResultCodesCountByKind)
{
    ASSERT_EQ(Rep().AddSite(&site), 0);
    // pass, failure, failure with the pass bit too, not used, unsupported,
    // pass on a socket without adapter, failure again under the first code.
    const uint32_t codes[8] = {0x4000, 0x2074, 0x6081, 0, 0x1000, 0x4000, 0x2074, 0x2074};
    adapters[5].serial = UINT64_MAX;
    adapters[7].serial = adapters[6].serial;   // the same adapter serial in another socket counts apart
    ASSERT_EQ(Rep().UpdateSite(site.strSN, codes, adapters, 8), 0);

    uint32_t pass = 0, fail = 0;
    ASSERT_EQ(Rep().GetSiteCounters(site.strSN, pass, fail), 0);
    EXPECT_EQ(pass, 1u);
    EXPECT_EQ(fail, 4u);
    SiteReport r;
    ASSERT_TRUE(Rep().GetSite(site.strSN, r));
    EXPECT_EQ(r.adapters[1][0].failures, (std::map<uint32_t, uint32_t>{{0x2074, 1}}));
    EXPECT_EQ(r.adapters[2][0].failures, (std::map<uint32_t, uint32_t>{{0x6081, 1}}));
    EXPECT_EQ(r.adapters[3].size(), 1u);      // the adapter is recorded, its 0 is not counted
    EXPECT_EQ(r.adapters[3][0].pass + r.adapters[3][0].fail, 0u);
    EXPECT_TRUE(r.adapters[5].empty());       // no adapter: not counted anywhere
    EXPECT_EQ(r.adapters[0][0].currentCounter, 10u);
    EXPECT_EQ(r.adapters[0][0].limitCounter, 1000u);
    EXPECT_EQ(r.adapters[0][0].failCounter, 1u);
    // Only the unsupported code is logged, at level 1.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::make_pair(1, std::string("Reporter UpdateSite Site1, SKT[5] ErrCodeNotSupport=0x1000")));
    for (int s = 0; s < 8; ++s) {
        uint32_t p = 0, f = 0;
        CReporter::GetSocketTotals(r, s, p, f);
        EXPECT_EQ(p, s == 0 ? 1u : 0u) << s;
        EXPECT_EQ(f, (s == 1 || s == 2 || s == 6 || s == 7) ? 1u : 0u) << s;
    }
}

TEST_F(ReporterTest, SecondAdapterInASocketStartsItsOwnEntry)
{
    ASSERT_EQ(Rep().AddSite(&site), 0);
    const uint32_t pass[1] = {0x4000}, failed[1] = {0x2074};
    ASSERT_EQ(Rep().UpdateSite(site.strSN, pass, adapters, 1), 0);
    ASSERT_EQ(Rep().UpdateSite(site.strSN, pass, adapters, 1), 0);
    AdapterRecord other = adapters[0];
    other.serial = 0xBEEF;
    other.current = 3;
    ASSERT_EQ(Rep().UpdateSite(site.strSN, failed, &other, 1), 0);
    ASSERT_EQ(Rep().UpdateSite(site.strSN, failed, adapters, 1), 0);
    SiteReport r;
    ASSERT_TRUE(Rep().GetSite(site.strSN, r));
    ASSERT_EQ(r.adapters[0].size(), 2u);
    EXPECT_EQ(r.adapters[0][0].serial, adapters[0].serial);
    EXPECT_EQ(r.adapters[0][0].pass, 2u);
    EXPECT_EQ(r.adapters[0][0].fail, 1u);
    EXPECT_EQ(r.adapters[0][1].serial, 0xBEEFu);
    EXPECT_EQ(r.adapters[0][1].fail, 1u);
    EXPECT_EQ(r.adapters[0][1].currentCounter, 3u);
}

TEST_F(ReporterTest, AddSiteKeepsTheFirstValues)
{
    ASSERT_EQ(Rep().AddSite(&site), 0);
    const uint32_t codes[1] = {0x4000};
    ASSERT_EQ(Rep().UpdateSite(site.strSN, codes, adapters, 1), 0);
    SITEINFO again;
    again.strSN = site.strSN;
    again.strAlias = "Renamed";
    again.sktCount = 1;
    EXPECT_EQ(Rep().AddSite(&again), 0);
    SiteReport r;
    ASSERT_TRUE(Rep().GetSite(site.strSN, r));
    EXPECT_EQ(r.alias, "Site1");
    EXPECT_EQ(r.sockets, 8);
    EXPECT_EQ(r.pass, 1u);
    EXPECT_EQ(r.bottomBoard.state, -1);
    EXPECT_EQ(r.bottomBoard.serial, UINT64_MAX);
}

TEST_F(ReporterTest, BottomBoardIsCopiedOnlyForAnotherSerial)
{
    ASSERT_EQ(Rep().AddSite(&site), 0);
    BottomBoardInfo board;
    board.state = 1;
    std::strcpy(board.name, "EMMC-BB");
    board.serial = 0x1234;
    Rep().UpdateBottomBoard(site.strSN, board);
    BottomBoardInfo renamed = board;
    std::strcpy(renamed.name, "OTHER");
    renamed.state = 7;
    Rep().UpdateBottomBoard(site.strSN, renamed);
    SiteReport r;
    ASSERT_TRUE(Rep().GetSite(site.strSN, r));
    EXPECT_STREQ(r.bottomBoard.name, "EMMC-BB");
    EXPECT_EQ(r.bottomBoard.state, 1);
    renamed.serial = 0x5678;
    Rep().UpdateBottomBoard(site.strSN, renamed);
    Rep().UpdateBottomBoard("NOPE", renamed);   // no record: nothing
    ASSERT_TRUE(Rep().GetSite(site.strSN, r));
    EXPECT_STREQ(r.bottomBoard.name, "OTHER");
    EXPECT_EQ(Rep().SiteCount(), 1u);
}

TEST_F(ReporterTest, ResetProjectEmptiesInformationAndSites)
{
    Rep().SetProjectLoadInfo("/tmp/p/flash.pyj");
    Rep().SetProjectChipInfo("Maker", "W25Q128", "SOP8", "ADP-8X");
    Rep().SetProjectChecksum("0x0000ABCD", "Byte Sum");
    Rep().SetProjectBuildInfo("V1", "2024", "me", "demo", "host", &log);
    Rep().SetFuncMode("Program Operation", "Erase --> Program");
    ASSERT_EQ(Rep().AddSite(&site), 0);
    ReportProjectInfo info = Rep().GetProjectInfo();
    EXPECT_EQ(info.projectName, "/tmp/p/flash.pyj");
    EXPECT_FALSE(info.timeWhenLoad.IsEmpty());
    EXPECT_FALSE(info.execPC.IsEmpty());
    EXPECT_EQ(info.commandSequence, "Erase --> Program");

    Rep().Clear();
    EXPECT_EQ(Rep().SiteCount(), 0u);
    info = Rep().GetProjectInfo();
    EXPECT_TRUE(info.funcMode.IsEmpty());
    EXPECT_EQ(info.chipName, "W25Q128");   // Clear keeps the project

    Rep().ResetProject();
    info = Rep().GetProjectInfo();
    for (const CString* f : {&info.projectName, &info.buildVersion, &info.buildTime, &info.timeWhenLoad,
                             &info.currentTime, &info.buildOn, &info.chipName, &info.package, &info.adapter,
                             &info.checksum, &info.checksumType, &info.description, &info.author, &info.funcMode,
                             &info.execPC, &info.commandSequence})
        EXPECT_TRUE(f->IsEmpty());
}

TEST_F(ReporterTest, YieldWithoutResultsIsZero)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%%", double(CReporter::Yield(0, 0)));
    EXPECT_STREQ(text, "0.000%");
    std::snprintf(text, sizeof text, "%.3f%%", double(CReporter::Yield(7, 1)));
    EXPECT_STREQ(text, "87.500%");
    std::snprintf(text, sizeof text, "%.3f%%", double(CReporter::Yield(UINT32_MAX, UINT32_MAX)));
    EXPECT_STREQ(text, "50.000%");
}

TEST_F(ReporterTest, SitesCountedFromManyThreadsAtOnceLoseNothing)
{
    std::vector<SITEINFO> sites(8);
    for (int s = 0; s < 8; ++s) {
        sites[size_t(s)].strSN.Format("SN%02d", s);
        sites[size_t(s)].sktCount = 8;
        ASSERT_EQ(Rep().AddSite(&sites[size_t(s)]), 0);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            const uint32_t codes[8] = {0x4000, 0x2074, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x2099};
            for (int i = 0; i < 500; ++i) Rep().UpdateSite(sites[size_t(t % 8)].strSN, codes, adapters, 8);
        });
    for (auto& t : threads) t.join();
    uint32_t totalPass = 0, totalFail = 0;
    Rep().VisitSites([&](const SiteReport& r) {
        totalPass += r.pass;
        totalFail += r.fail;
        EXPECT_EQ(r.adapters[7][0].failures.at(0x2099), 1000u);
    });
    EXPECT_EQ(totalPass, 16u * 500 * 6);
    EXPECT_EQ(totalFail, 16u * 500 * 2);
}

} // namespace
