// The handler automation link and the factory over the simulated handler,
// and the by-name functions over a scripted link.
#include "automation/AutomaticFactory.h"
#include "automation/CAutoHandlerLink.h"
#include "common/CMultiCfg.h"
#include "devlink/CDevMng.h"
#include "handlersim/HandlerSim.h"
#include "stubs/FakeAutomatic.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "common/platform/AppDir.h"
#include "common/platform/WaitScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kAnswerMs = 30000 * kWaitScale;

// Each test gets its own simulated handler, program folder and settings. CreateAutomatic is given
// the address of cfg, so a test changes cfg before it calls Make().
struct HandlerLinkTest : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure here ends the set-up and keeps the test body from running against a
        // handler that did not start.
        ASSERT_TRUE(sim.Start());
        // The tests below count on modules 'A' to 'C' being enabled and on 'D' being disabled.
        sim.SetEnables({0xFF, 0xFF, 0x0F, 0x00});
        // 0x0A to 0x0C are the modules behind 'A' to 'C'. The 0xF0 placed here is the chip status
        // that the 1.1 ready query later brings back.
        for (uint8_t m = 0x0A; m <= 0x0C; ++m) sim.PlaceChips(m, -1, 0xF0);
        // COM5 of the port table beside the program is the handler.
        SetAppDir(dir.str());
        dir.File("data/ComPorts.ini", "[ComPorts]\nCOM5=" + sim.SlavePath() + "\n");
        cfg.AutoEn = 1;
        cfg.AutoProtocal = "HandlerLink";
        cfg.HandlerLink.CommUartPort = 5;
        cfg.HandlerLink.Baudrate = 115200;
        // The handler answers: a time-out that only a fault reaches,
        // however busy the machine.
        cfg.HandlerLink.CommTimeout = kAnswerMs;
        // With 1 here the silent handler in the version cases is sent one version request; those
        // cases count them.
        cfg.HandlerLink.CommRetryCnt = 1;
        cfg.HandlerLink.CommRetryTimeWait = 1;
        cfg.HandlerLink.DumpPackEn = 0;
        cfg.HandlerLink.ProtocalNegotiationEn = 1;
    }
    void TearDown() override { sim.Stop(); }

    // Gives null both when the factory refuses and when the link it made is of another class, so
    // callers assert the result before they use it. No device manager is passed.
    std::shared_ptr<CAutoHandlerLink> Make()
    {
        auto link = CreateAutomatic(&cfg, "HandlerLink", nullptr);
        return std::dynamic_pointer_cast<CAutoHandlerLink>(link);
    }

    support::TempDir dir{"handler"};
    handlersim::HandlerSim sim;
    CMultiCfg cfg;
};

} // namespace

TEST_F(HandlerLinkTest, FactoryOpensNegotiatesAndNamesTheLink)
{
    // The first two fields set up the handler and the link; the rest are the version the link must
    // end with and the number of 0x63 requests the handler must have seen.
    struct Case {
        handlersim::Version version;
        int negotiate;
        uint8_t major, minor;
        int versionRequests;
    };
    // The third case asks, gets no answer and falls back to 1.0. The fourth has a handler that
    // speaks 1.1, but with negotiation off the link never asks and stays at 1.0.
    const Case cases[] = {
        {handlersim::Version::V11, 1, 1, 1, 1}, {handlersim::Version::V20, 1, 2, 0, 1},
        {handlersim::Version::None, 1, 1, 0, 1}, {handlersim::Version::V11, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // A handler that never answers is waited for briefly: nothing
        // comes, however long the wait.
        cfg.HandlerLink.CommTimeout = c.version == handlersim::Version::None ? 40 : kAnswerMs;
        sim.SetVersion(c.version);
        // The record would otherwise carry the earlier cases' requests into this case's count.
        sim.ClearRecord();
        cfg.HandlerLink.ProtocalNegotiationEn = c.negotiate;
        support::LogCapture log;
        auto link = Make();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->m_name, "HandlerLink");
        EXPECT_EQ(link->IsOpen(), 1);
        // The major number is in element 1 and the minor in element 0. The 2.0 case proves the
        // order, since 1.1 reads the same both ways.
        EXPECT_EQ(link->m_version[1], c.major);
        EXPECT_EQ(link->m_version[0], c.minor);
        EXPECT_EQ(sim.Requests(0x63), c.versionRequests);
        EXPECT_TRUE(log.Has(c.negotiate ? "Negotiate the Protocal Version" : "Use HandlerLink Version:1.0", 1));
        link->Close();
        EXPECT_EQ(link->IsOpen(), 0);
    }
}

TEST_F(HandlerLinkTest, FactoryRefusals)
{
    support::LogCapture log;
    // The name differs from the known one in case alone, so this also shows that names are matched
    // exactly.
    EXPECT_FALSE(CreateAutomatic(&cfg, "handlerlink", &GDevMng()));
    EXPECT_EQ(log.Count(), 0u);   // an unknown name: no link, no line
    EXPECT_FALSE(CreateAutomatic(nullptr, "HandlerLink", &GDevMng()));
    EXPECT_TRUE(log.Has("HandlerLink automatic setting error", 2));
    // The port table written in SetUp holds COM5 and no COM6, so opening fails although the
    // settings are otherwise good.
    cfg.HandlerLink.CommUartPort = 6;   // no such device
    EXPECT_FALSE(CreateAutomatic(&cfg, "HandlerLink", &GDevMng()));
    EXPECT_TRUE(log.Has("COM Error: Open com failure:", 2));
}

// Two steps arm the ready queries: QuerySiteEn and then TellDevReady. The test takes them one at a
// time and checks the handler's request counts to see that an unarmed query sends nothing.
TEST_F(HandlerLinkTest, ReadyQueriesWaitForTellDevReadyAndAnEnabledModule)
{
    sim.SetVersion(handlersim::Version::V11);
    auto link = Make();
    ASSERT_TRUE(link);
    // The 9 is a value no query gives here, so a 0 afterwards shows that the call wrote its
    // output.
    uint8_t ready = 9, status = 9;
    // Nothing enabled, nothing told: not ready, nothing on the line.
    EXPECT_EQ(link->GetICReadySiteWithICStatus(10, &ready, &status), 0);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(link->QuerySiteEn(), 0);
    EXPECT_EQ(link->GetICReadySite(10, &ready), 0);
    EXPECT_EQ(ready, 0);
    // Both forms of the ready query are counted, 0x65 without and 0x68 with chip status, since
    // either would break the rule.
    EXPECT_EQ(sim.Requests(0x65) + sim.Requests(0x68), 0);
    EXPECT_EQ(link->TellDevReady(CString()), 0);
    EXPECT_EQ(sim.InitReadyCount(), 1);
    // 'C' is module 0x0C on the line; 'D' is disabled and never asked.
    uint8_t hasStatus = 0, chips = 0;
    EXPECT_EQ(QueryICReadySite(link.get(), "C", &hasStatus, &chips), 1);
    EXPECT_EQ(hasStatus, 1);
    EXPECT_EQ(chips, 0xF0);
    EXPECT_EQ(sim.Requests(0x68, 0x0C), 1);
    EXPECT_EQ(QueryICReadySite(link.get(), "D", &hasStatus, &chips), 0);
    EXPECT_EQ(sim.Requests(0x68, 0x0D), 0);
    // A new enable query disarms the ready queries until the next TellDevReady.
    EXPECT_EQ(link->QuerySiteEn(), 0);
    // Module 'A' is enabled and has chips placed, so the 0 can come only from the disarmed state.
    EXPECT_EQ(QueryICReadySite(link.get(), "A", &hasStatus, &chips), 0);
    EXPECT_EQ(sim.Requests(0x68, 0x0A), 0);
    // Results: the pass mask's low byte goes to the module.
    EXPECT_EQ(SetDoneSiteByAlias(link.get(), "B", 0x1F5, 0xFF), 0);
    // 0B is module 'B' and F5 is what is left of 0x1F5 once the bits above the low byte are
    // dropped.
    EXPECT_EQ(sim.ReceivedLines().back().substr(0, 8), "01660BF5");
    EXPECT_EQ(RemoveReadyFlagByAlias(link.get(), "B"), 0);
    EXPECT_EQ(sim.ReceivedLines().back().substr(0, 8), "01660BF5");   // nothing sent
}

TEST_F(HandlerLinkTest, VersionOneZeroUsesThePlainReadyQuery)
{
    // Without negotiation the link stays at 1.0, whatever the handler could do.
    cfg.HandlerLink.ProtocalNegotiationEn = 0;
    auto link = Make();
    ASSERT_TRUE(link);
    ASSERT_EQ(link->QuerySiteEn(), 0);
    ASSERT_EQ(link->TellDevReady(CString()), 0);
    uint8_t hasStatus = 9, chips = 9;
    EXPECT_EQ(QueryICReadySite(link.get(), "A", &hasStatus, &chips), 1);
    EXPECT_EQ(hasStatus, 0);
    // The handler holds 0xF0 for this module, but the plain query brings no chip status: the flag
    // is 0 and the status byte reads 0xFF.
    EXPECT_EQ(chips, 0xFF);
    EXPECT_EQ(sim.Requests(0x65, 0x0A), 1);
    EXPECT_EQ(sim.Requests(0x68), 0);
}

// The fake link records its calls and returns scripted values, so this test sees which method the
// by-name functions pick from m_name and m_version, with no serial line involved.
TEST(AutomaticByName, DispatchOnTheLinksName)
{
    stubs::FakeAutomatic link;
    uint8_t has = 9, status = 0;
    support::LogCapture log;
    // Unknown automatic site names never reach the link.
    link.m_name = "HandlerLink";
    // A lower-case letter is no site name. Both outputs are still reset, from 9 to 0 and from 0 to
    // 0xFF, so a caller never reads stale values after the -1.
    EXPECT_EQ(QueryICReadySite(&link, "a", &has, &status), -1);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(status, 0xFF);
    EXPECT_EQ(SetDoneSiteByAlias(&link, "1", 1, 1), -1);
    EXPECT_TRUE(log.Has("Get site index error, AutoAlias=1", 2));
    EXPECT_TRUE(link.Calls().empty());
    // KProtocal: site B is ready when bit 1 of the mask is set.
    link.m_name = "KProtocal";
    link.indexBase = 64;   // 'A' = 1
    link.fillResult = 1;
    // 'B' is 66, less the base of 64 gives site 2, which is bit 1. Mask 0x1 therefore marks site A
    // alone and B is not ready.
    link.fillMask = 0x1;
    EXPECT_EQ(QueryICReadySite(&link, "B", &has, &status), 0);
    link.fillMask = 0x2;
    EXPECT_EQ(QueryICReadySite(&link, "B", &has, &status), 1);
    link.fillResult = -5;
    EXPECT_EQ(QueryICReadySite(&link, "B", &has, &status), -5);
    EXPECT_TRUE(log.Has("GetICReadySite failed Ret=-5", 2));
    // Versions: 1.0 plain, 1.1 and 2.0 with chip status.
    link.m_name = "HandlerLink";
    // 'C' is 67, less 55 gives 12, the number in the expected call texts.
    link.indexBase = 55;
    link.readyByte = 1;
    link.chipStatus = 0x0F;
    const struct {
        uint8_t minor, major;
        const char* call;
        uint8_t has;
    } versions[] = {{0, 1, "Ready 12", 0}, {1, 1, "ReadyExt 12", 1}, {0, 2, "ReadyExt 12", 1}};
    for (const auto& v : versions) {
        link.m_version[0] = v.minor;
        link.m_version[1] = v.major;
        EXPECT_EQ(QueryICReadySite(&link, "C", &has, &status), 1);
        EXPECT_EQ(link.Calls().back(), v.call);
        EXPECT_EQ(has, v.has);
    }
    // Another name: not supported, not asked.
    link.m_name = "Other";
    // An unsupported name returns 0 and leaves an error line in the log, while a missing link
    // returns -1.
    EXPECT_EQ(SetDoneSiteByAlias(&link, "A", 1, 1), 0);
    EXPECT_EQ(RemoveReadyFlagByAlias(&link, "A"), 0);
    EXPECT_TRUE(log.Has("The automatic device manufacture=Other is not support yet", 2));
    EXPECT_EQ(QueryICReadySite(nullptr, "A", &has, &status), -1);
    EXPECT_EQ(SetDoneSiteByAlias(nullptr, "A", 1, 1), -1);
}

// Eight threads poll through the device manager while the main thread closes the link under them.
// The test passes when nothing crashes or hangs and the polls go on after the close.
TEST_F(HandlerLinkTest, DisconnectWhileEightWorkersPollIsClean)
{
    CDevMng& manager = GDevMng();
    manager.m_cfg = cfg;
    manager.m_cfg.AutoScanAndConnect = 0;
    manager.SetAutomationPort(MakeAutomationPort());
    auto link = Make();
    ASSERT_TRUE(link);
    link->QuerySiteEn();
    link->TellDevReady(CString());
    manager.SetAutomatic(link);
    // The test gives up its own reference, so it does not keep the link alive past CloseAutomatic.
    link.reset();
    // The map is filled before any worker starts and is not changed by the test while they read
    // it.
    for (char c = 'A'; c <= 'H'; ++c) manager.m_cfg.SiteMap[CString(std::string("Site") + c)] = CString(std::string(1, c));
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    std::vector<std::thread> workers;
    // The letter is captured by copy because the loop changes it; the rest is captured by
    // reference and outlives the threads, which are joined at the end.
    for (char c = 'A'; c <= 'H'; ++c)
        workers.emplace_back([&, c] {
            const CString alias(std::string("Site") + c);
            while (!stop) {
                uint8_t has = 0, status = 0;
                manager.AutoGetReadySockets(alias, &has, &status);
                manager.AutoNotifySite(alias);
                ++polls;
            }
        });
    while (polls < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(manager.CloseAutomatic(1), 0);
    EXPECT_FALSE(manager.Automatic());
    // When this is read each of the eight workers can have one poll under way, so at least 32 of
    // the next 40 began after the close.
    const int after = polls;
    while (polls < after + 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (auto& t : workers) t.join();
}
