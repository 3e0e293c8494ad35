// The adapter counter reports of the device manager: every connected site
// refreshed (counter tag by firmware version, then the serials), then the
// run log's adapter section or data/Sockets.data.
#include "support/DevMngTestUtil.h"

#include "common/CHtmlLogWriter.h"
#include "common/platform/AppDir.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the device manager against two simulated programmers, with the application folder moved to
// a temporary one so that the settings, the run log and Sockets.data belong to the test. A test
// connects both sites through ConnectBoth, calls one of the two reports, then checks the commands
// the simulator recorded, the log lines and the written text. The two sites differ on purpose in
// firmware version, bottom board and adapters, so one run covers both sides of each choice.
class AdapterCounters : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 2; }
    void SetUp() override
    {
        DevMngTest::SetUp();
        SetAppDir(app.str());
        // With the folder in place, a missing Sockets.data means that the save was skipped, not
        // that the file could not be created.
        std::filesystem::create_directories(app.path / "data");
    }
    void TearDown() override
    {
        SetAppDir(std::string());
        DevMngTest::TearDown();
    }
    // Both sites connected; the first with a bottom board, adapters in
    // sockets 1 and 2 and two adapter records; the second with none.
    void ConnectBoth()
    {
        ASSERT_TRUE(ScanAll());
        // Sites are looked up by serial number, so the order in which the scan answers came does
        // not matter.
        for (size_t i = 0; i < 2; ++i) ConnectByHand(Find(DEVLIST_SCANNED, sim.Site(i).SerialNumber()));
        progsim::SimSite& s0 = sim.Site(0);
        for (int k = 0; k < 8; ++k) s0.SetAdapter(k, progsim::SimAdapter{});
        // The order here is serial, current count, limit, fail count, flag: this adapter is later
        // expected as SKT1 with serial 1A2B, Current 12, Limited 1000, FailCount 3 and Flag 0x5A.
        s0.SetAdapter(0, {0x1A2B, 12, 1000, 3, 0x5A});
        s0.SetAdapter(1, {0xAD00000000000102ull, 7, 500, 0, 0});
        for (int k = 0; k < 8; ++k) sim.Site(1).SetAdapter(k, progsim::SimAdapter{});
        SiteRef a = Find(DEVLIST_CONNECTED, s0.SerialNumber());
        // Set after connecting, since the version in the site record picks the counter tag.
        // Compared as text, "V0.100" would sort before "V0.75" because '1' is less than '7'; as
        // numbers 100 is above 75, and the 7 of the other site is below it.
        a->strFwVersion = "V0.100";
        a->iBottomBoard = 1;
        std::snprintf(a->szBottomName, sizeof a->szBottomName, "%s", "BtmBoard-KQ01");
        a->qwBottomUID = 0xBB01;
        SiteRef b = Find(DEVLIST_CONNECTED, sim.Site(1).SerialNumber());
        b->strFwVersion = "V0.7";
        b->iBottomBoard = 0;
    }
    // Tags of the custom commands the site got, in order.
    static std::vector<uint32_t> Tags(progsim::SimSite& s)
    {
        std::vector<uint32_t> tags;
        for (const auto& m : s.Commands())
            if (m.cmd == 163 && m.param.size() >= 4) {
                uint32_t t;
                std::memcpy(&t, m.param.data(), 4);
                tags.push_back(t);
            }
        return tags;
    }
    static std::string Sn(progsim::SimSite& s) { return s.SerialNumber(); }

    support::TempDir app{"adpcnt"};
};

TEST_F(AdapterCounters, NoConnectedSiteWritesAndSendsNothing)
{
    ASSERT_EQ(CLogMsg::InitLog(mng.get(), CString(app / "run.html"), &logs), 0);
    // Read after InitLog, so that what opening the log writes is part of the baseline and only the
    // report's own output would show as a difference.
    const std::string before = support::ReadFile(app / "run.html");
    // The result is 1 with two connected sites as well, so only the unchanged page and the missing
    // log line show that nothing was done.
    EXPECT_EQ(mng->GetAdapterCounterReport(), 1);
    EXPECT_EQ(support::ReadFile(app / "run.html"), before);
    EXPECT_FALSE(logs.Has("Saving Adapter Information..."));
    CLogMsg::CloseLog();
}

TEST_F(AdapterCounters, SocketsDataHoldsEverySiteRefreshed)
{
    ConnectBoth();
    mng->m_cfg.AutoProtocal = "HandlerLink";
    support::WriteFile(app / "MultiCfg.ini", "[ADPNOTIFY]\nAdpInfoSaveUnderAutoMode=1\n");
    // The old content is longer than the report for two sites, so an overwrite that did not cut
    // the file would leave x's at its end and fail the comparison below.
    support::WriteFile(app / "data/Sockets.data", std::string(5000, 'x'));
    // Drops the commands sent while connecting, so that the tags checked below come from the save
    // alone.
    for (size_t i = 0; i < 2; ++i) sim.Site(i).ClearRecords();
    EXPECT_EQ(mng->SaveSocketsData(), 0);
    EXPECT_TRUE(logs.Has("Save Sockets Data Successfully"));

    // V0.100 is newer than V0.75 (by number, not by text): the counter
    // blocks; V0.7 the plain counters; then the serials.
    const std::vector<uint32_t> newer = Tags(sim.Site(0)), older = Tags(sim.Site(1));
    EXPECT_NE(std::find(newer.begin(), newer.end(), 0x20000403u), newer.end());
    EXPECT_EQ(std::find(newer.begin(), newer.end(), 0x20000401u), newer.end());
    EXPECT_NE(std::find(older.begin(), older.end(), 0x20000401u), older.end());
    EXPECT_EQ(std::find(older.begin(), older.end(), 0x20000403u), older.end());
    // The serials are the last request, after the counters.
    EXPECT_EQ(older.back(), 0x20000501u);

    // The refreshed records, in the connected list's order.
    const std::string data = support::ReadFile(app / "data/Sockets.data");
    // This equality would also hold for records that were never refreshed, so the lines after it
    // look for values that were set only in the simulator.
    EXPECT_EQ(data, CDevMng::SocketsDataText(mng->SnapshotSites(DEVLIST_CONNECTED)));
    EXPECT_NE(data.find("    SKT1 [ 0000000000001A2B ] Current:12      , Limited:1000    , FailCount:3       , Flag:0x5A\r\n"),
              std::string::npos);
    EXPECT_NE(data.find("BottomBoard : BtmBoard-KQ01 [ 000000000000BB01 ]\r\n"), std::string::npos);
}

// Builds the text from records filled by hand, without a link. The whole string is compared, which
// fixes column widths, line ends, site order and the empty line after each site.
TEST(SocketsData, TextOfTheFirstRecordsOfEachSite)
{
    auto a = std::make_shared<SITEINFO>(), b = std::make_shared<SITEINFO>();
    a->strSN = "PSIM0001", a->strAlias = "Sim01";
    a->iBottomBoard = 1;
    std::snprintf(a->szBottomName, sizeof a->szBottomName, "%s", "BtmBoard-KQ01");
    a->qwBottomUID = 0xBB01;
    // The record count decides how many socket lines are printed: 2 gives SKT1 and SKT2, and 0 for
    // the second site gives none.
    a->dwAdpRecCount = 2;
    // In the site record the serial comes last, after current count, limit, fail count and flag;
    // in the simulator's adapter it comes first.
    a->adapters[0] = {12, 1000, 3, 0x5A, 0x1A2B};
    a->adapters[1] = {7, 500, 0, 0, 0xAD00000000000102ull};
    b->strSN = "PSIM0002", b->strAlias = "Sim02";
    b->iBottomBoard = -1;   // never read: no board either
    b->dwAdpRecCount = 0;
    const std::string stars(72, '*');
    const std::string want =
        stars + "\r\n********************  Adapter Counter Information   ********************\r\n" + stars + "\r\n" +
        "SiteSN:PSIM0001         , Alias:Sim01\r\n"
        "BottomBoard : BtmBoard-KQ01 [ 000000000000BB01 ]\r\n"
        "    SKT1 [ 0000000000001A2B ] Current:12      , Limited:1000    , FailCount:3       , Flag:0x5A\r\n"
        "    SKT2 [ AD00000000000102 ] Current:7       , Limited:500     , FailCount:0       , Flag:0x0\r\n"
        "\r\n"
        "SiteSN:PSIM0002         , Alias:Sim02\r\n"
        "BottomBoard : None\r\n"
        "\r\n";
    EXPECT_EQ(CDevMng::SocketsDataText({a, b}), want);
}

// Each case breaks one condition: another protocol with the switch on, the switch at 0, and an
// empty settings file, where the missing switch counts as off.
TEST_F(AdapterCounters, SocketsDataOnlyUnderHandlerLinkWithTheSwitchOn)
{
    ConnectBoth();
    struct Case { const char* protocol; const char* ini; } cases[] = {
        {"KProtocal", "[ADPNOTIFY]\nAdpInfoSaveUnderAutoMode=1\n"},
        {"HandlerLink", "[ADPNOTIFY]\nAdpInfoSaveUnderAutoMode=0\n"},
        {"HandlerLink", ""},
    };
    for (const Case& c : cases) {
        mng->m_cfg.AutoProtocal = c.protocol;
        support::WriteFile(app / "MultiCfg.ini", c.ini);
        // A skipped save also returns 0, so the absent file is what proves the skip.
        EXPECT_EQ(mng->SaveSocketsData(), 0);
        EXPECT_FALSE(std::filesystem::exists(app.path / "data/Sockets.data")) << c.protocol << c.ini;
    }
}

TEST_F(AdapterCounters, RunLogSectionHasEightSocketsPerSite)
{
    ConnectBoth();
    ASSERT_EQ(CLogMsg::InitLog(mng.get(), CString(app / "run.html"), &logs), 0);
    EXPECT_EQ(mng->GetAdapterCounterReport(), 1);
    // The log is closed before the page is read, so that the section is complete in the file.
    CLogMsg::CloseLog();
    EXPECT_TRUE(logs.Has("Saving Adapter Information..."));
    const std::string page = support::ReadFile(app / "run.html");
    const size_t section = page.find("<div id = \"AdapterInformation\">");
    ASSERT_NE(section, std::string::npos);
    // Searching from the section's start keeps matches elsewhere in the page out of the checks and
    // the socket count.
    const std::string body = page.substr(section);
    // Blanks become &nbsp in the run log's paragraphs.
    auto html = [](std::string s) {
        // The blank's replacement has no semicolon, so "a b" becomes "a&nbspb".
        std::string out;
        for (char c : s) out += c == ' ' ? std::string("&nbsp") : std::string(1, c);
        return out;
    };
    // The run log prints the board's serial without leading zeros, unlike Sockets.data, which pads
    // it to 16 digits.
    EXPECT_NE(body.find(html("BottomBoard : BtmBoard-KQ01 [ BB01 ]")), std::string::npos);
    EXPECT_NE(body.find(html("BottomBoard : None")), std::string::npos);
    EXPECT_NE(body.find(html("    SKT1 [ 0000000000001A2B ] Current:12      , Limited:1000    ")), std::string::npos);
    // A socket without adapter prints the serial with all bits set.
    EXPECT_NE(body.find(html("    SKT8 [ FFFFFFFFFFFFFFFF ] Current:")), std::string::npos);
    size_t skt = 0;
    // Each search starts one character after the last hit, so every "SKT" in the section counts
    // once: 2 sites with 8 sockets make 16.
    for (size_t p = body.find("SKT"); p != std::string::npos; p = body.find("SKT", p + 1)) ++skt;
    EXPECT_EQ(skt, 16u) << "eight sockets for each of the two sites, whatever their record count";
    EXPECT_LT(body.find("********************"), body.find("SiteSN:"));
}

} // namespace
