// Scanning and connecting every idle site found, against simulated
// programmers on the loopback network.
#include "project/CProjInfo.h"
#include "support/DevMngTestUtil.h"
#include "common/ReturnCodes.h"

#include <cstring>

namespace {
class AutoConnect : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 4; }
    void SetUp() override
    {
        DevMngTest::SetUp();
        mng->m_cfg.ScanUSB = 0;
        mng->m_cfg.ScanNET = 1;
    }
    void TearDown() override
    {
        GProjInfo().m_strProjFilePath.Empty();
        std::memset(GProjInfo().m_header.devType, 0, sizeof GProjInfo().m_header.devType);
        DevMngTest::TearDown();
    }
    // The connected sites' aliases, in list order.
    std::vector<std::string> ConnectedAliases()
    {
        std::vector<std::string> out;
        for (const SiteRef& s : mng->SnapshotSites(DEVLIST_CONNECTED)) out.push_back(s->strAlias.str());
        return out;
    }
    // The site answers discovery as held by another host.
    void Busy(size_t i)
    {
        sim.Site(i).SetUdpReplyMangler([](std::vector<uint8_t>& b) { b[12 + 160] = 3; });
    }
};
} // namespace

TEST_F(AutoConnect, EveryIdleSiteIsConnectedInAliasOrderAndTheRestReleased)
{
    const char* aliases[] = {"Delta", "Alpha", "Charlie", "Bravo"};
    for (size_t i = 0; i < 4; ++i) sim.Site(i).SetAlias(aliases[i]);
    Busy(3);

    EXPECT_EQ(mng->ScanAndConnectAuto(), 0);
    EXPECT_EQ(ConnectedAliases(), (std::vector<std::string>{"Alpha", "Charlie", "Delta"}));
    for (const SiteRef& s : mng->SnapshotSites(DEVLIST_CONNECTED)) {
        EXPECT_EQ(s->dwStatus, 3u);
        EXPECT_EQ(s->Link()->IsConnected(), 1);
    }
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
    EXPECT_TRUE(logs.Has("-----------Scan and connect sites automatically  Start ----------"));
    EXPECT_TRUE(logs.Has("SiteSN=" + sim.Site(3).SerialNumber() + "(Bravo) is not idle, ignored"));
    EXPECT_TRUE(logs.Has("Connect SN=" + sim.Site(1).SerialNumber() + "(Alpha) successfully"));
    EXPECT_TRUE(logs.Has("Total sites=3 is connected automatically"));
    EXPECT_TRUE(logs.Has("-----------Scan and connect sites automatically  End   ----------"));
    // The connected sites are held: another scan finds them busy.
    EXPECT_EQ(sim.Site(0).HostStatus(), 3u);
}

TEST_F(AutoConnect, ALoadedProjectPicksItsDeviceType)
{
    mng->m_cfg.MatchDevTypeEn = 1;
    sim.Site(1).SetModel("RT900");
    sim.Site(2).SetModel("RT900");
    GProjInfo().m_strProjFilePath = "/p/demo.mpj";
    std::strcpy(GProjInfo().m_header.devType, "RT900");

    EXPECT_EQ(mng->ScanAndConnectAuto(), 0);
    SiteList connected = mng->SnapshotSites(DEVLIST_CONNECTED);
    ASSERT_EQ(connected.size(), 2u);
    for (const SiteRef& s : connected) EXPECT_EQ(s->strType, "RT900");
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
    // Skipped for the project's sake without a line; released like the rest.
    EXPECT_FALSE(logs.Has("(" + sim.Site(0).Alias() + ") is not idle"));
    EXPECT_EQ(sim.Site(0).HostStatus(), 0u);
}

TEST_F(AutoConnect, AFailedConnectIsLoggedAndTheOthersStillTried)
{
    // Without a project every model is tried, but the connected sites must
    // share one: whichever of the two comes second is refused.
    mng->m_cfg.MatchDevTypeEn = 1;
    sim.Site(1).SetModel("RT900");
    sim.Site(2).SetUdpAnswers(false);
    sim.Site(3).SetUdpAnswers(false);

    EXPECT_EQ(mng->ScanAndConnectAuto(), rcode::devmng::kModelDiffers);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 1u);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
    EXPECT_TRUE(logs.Has("failed, ErrCode=-37"));
    EXPECT_TRUE(logs.Has("Total sites=1 is connected automatically"));
}

TEST_F(AutoConnect, NothingFoundConnectsNothing)
{
    for (size_t i = 0; i < 4; ++i) sim.Site(i).SetUdpAnswers(false);
    EXPECT_EQ(mng->ScanAndConnectAuto(), 0);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
    EXPECT_TRUE(logs.Has("Total sites=0 is connected automatically"));
}

// Start-up goes on however many sites answer: once the walk has had its
// time no further connect starts, and the sites left out are logged.
TEST_F(AutoConnect, TheWalkStartsNoConnectAfterItsTime)
{
    struct Case {
        const char* what;
        int flood;            // forged answers besides the four sites
        uint32_t walkMs;
        size_t connected;
        const char* logged;
    } cases[] = {
        {"no time left after the first connect", 0, 0, 1,
         "Connect sites automatically stops after 0 ms, 3 sites are not tried"},
        {"20,000 forged answers", 20000, kConnectWalkMaxMs, 4, "Scanned list is full with 256 sites"},
    };
    for (const Case& c : cases) {
        logs.Clear();
        if (c.flood) sim.FloodDiscovery(c.flood);
        mng->SetConnectWalkTimeout(c.walkMs);
        mng->ScanAndConnectAuto();
        EXPECT_EQ(ConnectedAliases().size(), c.connected) << c.what;
        EXPECT_TRUE(logs.Has(c.logged)) << c.what;
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u) << c.what;
        mng->ReleaseAll();
    }
}
