// Scanning and connecting every idle site found, against simulated
// programmers on the loopback network.
#include "project/CProjInfo.h"
#include "support/DevMngTestUtil.h"
#include "common/ReturnCodes.h"
#include "devlink/IAutomatic.h"
#include "stubs/FakeAutomatic.h"
#include "support/LoopbackListener.h"
#include "devlink/CDevNet.h"
#include "common/platform/WaitScale.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // share one: the site first in walk order (the later answer) keeps its
    // place, also when it is slow and the other model's turn comes while it
    // still connects; the other is refused, or let go again.
    struct Case {
        const char* what;
        uint32_t answerDelayMs;
        uint32_t walkMs;
    } cases[] = {
        {"one model after the other", 0, kConnectWalkMaxMs},
        {"the slow one's share spent", 1500, 1000},
    };
    mng->m_cfg.MatchDevTypeEn = 1;
    sim.Site(1).SetModel("RT900");
    sim.Site(2).SetUdpAnswers(false);
    sim.Site(3).SetUdpAnswers(false);
    for (const Case& c : cases) {
        logs.Clear();
        sim.Site(1).SetAnswerDelay(c.answerDelayMs);
        mng->SetConnectWalkTimeout(c.walkMs);

        EXPECT_EQ(mng->ScanAndConnectAuto(), rcode::devmng::kModelDiffers) << c.what;
        EXPECT_EQ(ConnectedAliases(), (std::vector<std::string>{sim.Site(1).Alias()})) << c.what;
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u) << c.what;
        EXPECT_TRUE(logs.Has("The " + sim.Site(0).SerialNumber() + " is not RT900 which type is the connected", 2))
            << c.what;
        EXPECT_TRUE(logs.Has("Connect SN=" + sim.Site(0).SerialNumber() + "(" + sim.Site(0).Alias() +
                             ") failed, ErrCode=-37"))
            << c.what;
        EXPECT_TRUE(logs.Has("Total sites=1 is connected automatically")) << c.what;
        EXPECT_EQ(sim.Site(0).HostStatus(), 0u) << c.what;
        sim.Site(1).SetAnswerDelay(0);
        mng->ReleaseAll();
    }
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

// Forged discovery replies pointing at peers that take the connection and
// never answer: the real programmers connect whatever else answered. The
// silent peers of one model together cost about one link time-out, not one
// each; those of many models never hold the walk past the real programmers'
// turn, even when one model's time-out is longer than the walk's time.
// Each connect has a thread of its own, and under the thread sanitizer a
// thread's start waits until the new thread has run: on a busy machine the
// 254 starts take seconds there (milliseconds in a plain build), so the
// time the starts are given grows with the build's wait scale.
TEST_F(AutoConnect, SilentPeersCostOneTimeOutNotOneEach)
{
    struct Case {
        const char* what;
        int forged;
        int models;
        uint32_t walkMs;
        uint64_t withinMs;   // 0: not timed
    } cases[] = {
        // One time-out for the peers' connects and one for their answers,
        // twice over, and time to start 200 threads: one by one the peers
        // would take 200 receive time-outs.
        {"one model", 200, 1, kConnectWalkMaxMs,
         uint64_t(kNetConnectTimeoutMs + kNetRecvTimeoutMs) * 2 + 10000u * kWaitScale},
        // The walk's time shortened below one receive time-out: model after
        // model, the first forged model alone would use it up. Scaled, it
        // stays below the ten forged models' time-outs one after another.
        {"ten models", 20000, 10, 8000u * kWaitScale, 0},
    };
    mng->m_cfg.MatchDevTypeEn = 1;
    sim.Site(2).SetUdpAnswers(false);
    sim.Site(3).SetUdpAnswers(false);
    // A silent peer wherever a forged answer that fits in the scanned list
    // points, with room for answers lost on the way.
    constexpr int kSilent = int(kMaxScannedSites) + 64;
    std::vector<std::unique_ptr<support::LoopbackListener>> silent;
    for (int i = 1; i <= kSilent; ++i) {
        const std::string address = "127.1." + std::to_string((i >> 8) & 0xFF) + "." + std::to_string(i & 0xFF);
        silent.push_back(std::make_unique<support::LoopbackListener>(address.c_str(), sim.Site(0).Port()));
        ASSERT_GE(silent.back()->fd, 0) << address;
    }
    for (const Case& c : cases) {
        logs.Clear();
        sim.FloodDiscovery(c.forged, c.models);
        mng->SetConnectWalkTimeout(c.walkMs);
        const uint64_t start = GetTickCount64();
        mng->ScanAndConnectAuto();
        const uint64_t took = GetTickCount64() - start;
        EXPECT_EQ(ConnectedAliases(), (std::vector<std::string>{sim.Site(0).Alias(), sim.Site(1).Alias()})) << c.what;
        EXPECT_TRUE(logs.Has("Total sites=2 is connected automatically")) << c.what;
        EXPECT_FALSE(logs.Has("sites are not tried")) << c.what;
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u) << c.what;
        // One by one the walk would have spent a receive time-out per peer.
        if (c.withinMs) {
            EXPECT_LT(took, c.withinMs) << c.what;
        }
        mng->ReleaseAll();
    }
}

// ---- The sites a client names, connected by alias in its order.

// The walk ends at the first connect that fails and the alias after it is
// never tried, although its site would connect. The failed connect's code
// is the result when a site connected before it; with none connected the
// walk fails as a whole.
TEST_F(AutoConnect, TheNamedWalkEndsAtAFailedConnect)
{
    const char* aliases[] = {"A", "B", "C", "D"};
    for (size_t i = 0; i < 4; ++i) sim.Site(i).SetAlias(aliases[i]);
    const std::string model = sim.Site(0).Model();
    using Names = std::vector<std::string>;
    auto otherModel = [&] {
        mng->m_cfg.MatchDevTypeEn = 1;
        sim.Site(1).SetModel("RT900");
    };
    auto refusesInformation = [&] { sim.Site(1).SetHandler(15, [](progsim::Exchange& e) { e.Answer(5); }); };
    struct Case {
        const char* what;
        std::function<void()> breakB;
        std::vector<CString> named;
        int result;
        Names connected;
        const char* logged;
    } cases[] = {
        {"B of another model after A", otherModel, {"A", "B", "C"}, rcode::devmng::kModelDiffers, {"A"},
         "SiteAlias=A are connected automatically"},
        {"B refusing its information after A", refusesInformation, {"A", "B", "C"}, 5, {"A"},
         "SiteAlias=A are connected automatically"},
        {"B refusing its information first", refusesInformation, {"B", "C"}, rcode::kOperationFailed, {},
         "No sites are connected automatically, please check whether the device is connected"},
    };
    for (const Case& c : cases) {
        c.breakB();
        logs.Clear();
        for (size_t i = 0; i < 4; ++i) sim.Site(i).ClearRecords();

        EXPECT_EQ(mng->ScanAndConnectSites(c.named), c.result) << c.what;
        EXPECT_EQ(ConnectedAliases(), c.connected) << c.what;
        EXPECT_TRUE(logs.Has(c.logged)) << c.what;
        EXPECT_FALSE(HasSimCommand(sim.Site(2), 15)) << c.what;
        EXPECT_EQ(sim.Site(2).HostStatus(), 0u) << c.what;
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u) << c.what;

        mng->ReleaseAll();
        mng->m_cfg.MatchDevTypeEn = 0;
        sim.Site(1).SetModel(model);
        sim.Site(1).SetHandler(15, nullptr);
    }
}

// A named site that is busy or, with a project loaded, of another type
// (letter case counts) is passed over without ending the walk; with no
// project any type is connected.
TEST_F(AutoConnect, TheNamedWalkPassesOverBusySitesAndOtherTypes)
{
    const char* aliases[] = {"A", "B", "C", "D"};
    for (size_t i = 0; i < 4; ++i) sim.Site(i).SetAlias(aliases[i]);
    const std::string model = sim.Site(0).Model();
    std::string lower = model;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NE(lower, model);
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        bool project;
        bool busy;                // B answers discovery as held by another host
        std::string typeOfB;
        Names named, connected;
        int result;
    } cases[] = {
        {"busy", true, true, model, {"B", "C"}, {"C"}, 0},
        {"another type", true, false, "RT900", {"B", "C"}, {"C"}, 0},
        {"the type in other letter case", true, false, lower, {"B", "C"}, {"C"}, 0},
        {"busy and named alone", true, true, model, {"B"}, {}, rcode::kOperationFailed},
        {"another type without a project", false, false, "RT900", {"B", "C"}, {"B", "C"}, 0},
    };
    for (const Case& c : cases) {
        GProjInfo().m_strProjFilePath = c.project ? "/p/demo.mpj" : "";
        std::strcpy(GProjInfo().m_header.devType, model.c_str());
        sim.Site(1).SetModel(c.typeOfB);
        if (c.busy) Busy(1);
        logs.Clear();
        sim.Site(1).ClearRecords();

        std::vector<CString> named;
        for (const std::string& a : c.named) named.push_back(a.c_str());
        EXPECT_EQ(mng->ScanAndConnectSites(named), c.result) << c.what;
        EXPECT_EQ(ConnectedAliases(), c.connected) << c.what;
        if (c.connected.empty()) {
            EXPECT_TRUE(logs.Has("No sites are connected automatically, please check whether the device is connected", 2))
                << c.what;
        } else {
            std::string line = "SiteAlias=";
            for (size_t i = 0; i < c.connected.size(); ++i)
                line += c.connected[i] + (i + 1 < c.connected.size() ? "," : " ");
            EXPECT_TRUE(logs.Has(line + "are connected automatically", 0)) << c.what;
        }
        // A site passed over is never asked anything.
        const bool connectedB = std::find(c.connected.begin(), c.connected.end(), "B") != c.connected.end();
        EXPECT_EQ(HasSimCommand(sim.Site(1), 15), connectedB) << c.what;
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u) << c.what;

        mng->ReleaseAll();
        sim.Site(1).SetModel(model);
        sim.Site(1).SetUdpReplyMangler(nullptr);
    }
}

// ---- Automatic mode: the site map, the handler's adapter choice and the
// automation link's lifetime.

namespace {
class AutoMode : public AutoConnect {
protected:
    void SetUp() override
    {
        AutoConnect::SetUp();
        // The automatic scan is one scan, which ends after a silence: the
        // tests expect every programmer in it, so the silence is one that
        // only a programmer that never answers outlasts, however busy the
        // machine.
        mng->SetNetScanTimeout(3000 * kWaitScale);
        mng->m_cfg.AutoEn = 1;
        mng->m_cfg.AutoScanAndConnect = 1;
        const char* aliases[] = {"A", "B", "C", "D"};
        for (size_t i = 0; i < 4; ++i) sim.Site(i).SetAlias(aliases[i]);
    }
    // A factory that hands out the one fake link and counts its calls.
    void InstallFake()
    {
        AutomationPort port;
        port.create = [this](const CMultiCfg*, const CString&, CDevMng*) {
            ++created;
            return fakeCreates ? fake : nullptr;
        };
        mng->SetAutomationPort(port);
    }
    std::shared_ptr<stubs::FakeAutomatic> fake = std::make_shared<stubs::FakeAutomatic>();
    bool fakeCreates = true;
    int created = 0;
};
} // namespace

TEST_F(AutoMode, WithAutoEnOffNothingHappens)
{
    mng->m_cfg.AutoEn = 0;
    mng->m_cfg.SiteMap = {{"A", "M1"}};
    InstallFake();
    uint8_t has = 0, mask = 0;
    EXPECT_EQ(mng->AutoScanAndConnect(), 0);
    EXPECT_EQ(mng->AutoNotifySite("A"), 0);
    EXPECT_EQ(mng->AutoGetReadySockets("A", &has, &mask), 0);
    EXPECT_EQ(mng->AutoSetDone("A", 1, 1), 0);
    EXPECT_EQ(mng->ConnectAutomatic("task"), 0);
    EXPECT_EQ(mng->CloseAutomatic(1), 0);
    EXPECT_EQ(mng->DisconnectAutomatic(1), 1);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
    EXPECT_EQ(logs.Count(), 0u);
}

TEST_F(AutoMode, TheMappedScanConnectsWhatItFindsAndLogsTheRest)
{
    // Only A and C are mapped; E is mapped but absent.
    mng->m_cfg.SiteMap = {{"A", "M1"}, {"C", "M3"}, {"E", "M5"}};
    EXPECT_EQ(mng->AutoScanAndConnect(), 0);
    EXPECT_EQ(ConnectedAliases(), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(logs.Has("Automatic scan can't find the site=E, it is configured in the AutoMap", 1));
    EXPECT_TRUE(logs.Has("SiteAlias=A,C are connected automatically", 0));
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);

    // The mapped sites go again on disconnect, each logged.
    EXPECT_EQ(mng->DisconnectAutomatic(1), rcode::kOperationFailed);   // E was never there
    EXPECT_TRUE(logs.Has("Site=A disconnect automatically under automatic mode", 0));
    EXPECT_TRUE(logs.Has("Automatically disconnect, can't find the site alias=E, please check the site alias", 2));
}

TEST_F(AutoMode, AnAliasOfTwoSitesOrNoSiteAtAllFailsTheScan)
{
    sim.Site(1).SetAlias("A");
    mng->m_cfg.SiteMap = {{"A", "M1"}, {"C", "M3"}};
    EXPECT_EQ(mng->AutoScanAndConnect(), rcode::kOperationFailed);
    EXPECT_TRUE(logs.Has("Automatic scan find the site=A has more than one site coordinated", 2));
    // The walk stops there: C, later in the map, is not connected.
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);

    logs.Clear();
    mng->m_cfg.SiteMap = {{"X", "M9"}};
    EXPECT_EQ(mng->AutoScanAndConnect(), rcode::kOperationFailed);
    EXPECT_TRUE(logs.Has("No sites are connected automatically, please check whether the device is connected", 2));
}

TEST_F(AutoMode, TheHandlersAdapterChoice)
{
    mng->m_cfg.SiteMap = {{"A", "M1"}, {"B", "M2"}};
    // B is not connected yet: the choice connects the mapped sites first.
    EXPECT_EQ(mng->CheckAutoAliasAdapters({{"M1", 0x05}, {"M2", 0x01}}), 0);
    EXPECT_EQ(mng->ApplyAutoAdapterEnable({{"M1", 0x05}, {"M2", 0}}), 0);
    EXPECT_TRUE(logs.Has("All adapters in the Auto alias=M2 are not enabled!", 1));
    EXPECT_TRUE(logs.Has("Set A adapter enable=0x05 automatically", 0));
    SiteRef a = mng->FindSite(DEVLIST_CONNECTED, sim.Site(0).SerialNumber());
    ASSERT_TRUE(a);
    const uint8_t expected[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(a->sktActive, expected, 8), 0);
    EXPECT_EQ(a->dwAdpEnMask, 0x05u);
    EXPECT_EQ(mng->CheckAutoAliasAdapters({{"M1", 0x05}, {"M2", 0x01}}), 1);
    EXPECT_EQ(mng->FindSiteAliasByAutoAlias("M2"), "B");
    EXPECT_EQ(mng->FindSiteAliasByAutoAlias("M7"), "");

    // One unknown automatic name fails the whole choice.
    logs.Clear();
    EXPECT_EQ(mng->ApplyAutoAdapterEnable({{"M1", 0x0F}, {"M7", 0x01}}), rcode::kOperationFailed);
    EXPECT_TRUE(logs.Has("Sorry, Can't find auto alias=M7 in the map table, Please check the table in setting", 2));
    EXPECT_EQ(a->dwAdpEnMask, 0x05u);
}

TEST_F(AutoMode, TheLinkIsMadeToldItsTaskAskedForItsChoiceAndClosed)
{
    mng->m_cfg.SiteMap = {{"A", "M1"}};
    mng->m_cfg.AutoScanAndConnect = 0;
    EXPECT_EQ(mng->ConnectAutomatic("T"), rcode::automation::kNoLink);   // no factory

    InstallFake();
    fake->querySiteEnResult = 7;
    EXPECT_EQ(mng->ConnectAutomatic("T"), 7);
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"SetTask T", "QuerySiteEn"}));

    // A link already open is closed first.
    EXPECT_EQ(mng->ConnectAutomatic("U"), 7);
    EXPECT_TRUE(logs.Has("Automatic is connected, Disconnect it first", 0));
    EXPECT_EQ(fake->Calls()[2], "Close");

    fake->setTaskResult = 3;
    EXPECT_EQ(mng->ConnectAutomatic("V"), rcode::kFailed);
    EXPECT_TRUE(logs.Has("Set Task To Handler Failed", 2));

    fake->closeResult = -5;
    fake->open = 1;
    EXPECT_EQ(mng->CloseAutomatic(1), rcode::automation::kCloseFailed);
    EXPECT_FALSE(mng->Automatic());
    fake->closeResult = 0;
    logs.Clear();
    EXPECT_EQ(mng->CloseAutomatic(1), 0);   // nothing held any more
    EXPECT_FALSE(logs.Has("Automatic device had been disconnected"));
}
