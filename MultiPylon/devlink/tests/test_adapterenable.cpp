// Adapter enable: the site's flags and mask, the option download that carries
// the site's own mask, the all-failed summary and the swapped numbering.
#include "devlink/AdapterEnable.h"
#include "devlink/CDevNet.h"
#include "devlink/ProjectDownload.h"
#include "support/DevTestUtil.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Counts the option downloads among the commands the simulated programmer has recorded. The tests
// compare it with the site record to tell a mask that was only stored from one that was also sent.
size_t OptionDownloads(progsim::SimSite& sim)
{
    size_t n = 0;
    for (const auto& c : sim.Commands()) n += c.cmd == CMD_DOWNLOAD_OPTION;
    return n;
}

// The project's options are shared by the whole process, so their mask is saved and put back
// around each test. It is set to 0xFF, which differs from the masks the tests give the site, so a
// site mask written into the project would show.
class AdapterEnable : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        savedMask = GProjInfo().m_options.m_adapterEnMask;
        GProjInfo().m_options.m_adapterEnMask = 0xFF;
    }
    void TearDown() override
    {
        GProjInfo().m_options.m_adapterEnMask = savedMask;
        SimSiteTest::TearDown();
    }
    uint32_t savedMask = 0;
};

} // namespace

// The steps build on each other: the record's mask goes from 0x0F to 0x05 to 0x01, and the log
// line's previous value is what the step before left.
TEST_F(AdapterEnable, MaskGoesDownOnlyWhenChangedAndTheSiteHoldsTheProject)
{
    // Without the project only the record changes.
    ASSERT_EQ(SetAdapterEnable(&link, 0x0F), 0);
    EXPECT_EQ(site.dwAdpEnMask, 0x0Fu);
    EXPECT_EQ(GetAdapterEnableMask(&link), 0x0Fu);
    EXPECT_TRUE(logs.Has("[Sim01] SetAdpEn AdpEnNew:0x0F"));
    EXPECT_EQ(OptionDownloads(Sim()), 0u);

    // From here on the site counts as holding the project, so a changed mask is also downloaded.
    site.dwProjDownloaded = 1;
    ASSERT_EQ(SyncAdapterEnable(&link, 0x05), 0);
    EXPECT_TRUE(logs.Has("Synchronize the Adapter Active Status to Programmer, Previous:0x0F, Current:0x05..."));
    EXPECT_EQ(OptionDownloads(Sim()), 1u);
    EXPECT_EQ(Sim().ActiveMask(), 0x05u);
    EXPECT_EQ(GProjInfo().m_options.m_adapterEnMask, 0xFFu) << "the project's mask is not the site's";

    // The same mask again, and the empty mask: nothing sent, nothing changed.
    logs.Clear();
    EXPECT_EQ(SetAdapterEnable(&link, 0x05), 0);
    // Neither call sends anything, but the results differ: an unchanged mask is a success, an
    // empty one is refused.
    EXPECT_EQ(SetAdapterEnable(&link, 0), rcode::link::kOperationFailed);
    EXPECT_EQ(OptionDownloads(Sim()), 1u);
    EXPECT_EQ(site.dwAdpEnMask, 0x05u);
    EXPECT_TRUE(logs.lines.empty());

    // A failed download still leaves the new state in the record.
    Sim().SetHandler(CMD_DOWNLOAD_OPTION, [](progsim::Exchange& ex) { ex.Answer(5); });
    // The programmer's answer status 5 is not passed on; the caller gets the link's general
    // failure code.
    EXPECT_EQ(SetAdapterEnable(&link, 0x01), rcode::link::kOperationFailed);
    EXPECT_EQ(site.dwAdpEnMask, 0x01u);
    EXPECT_EQ(GetAdapterEnableMask(&link), 0x01u);
}

TEST_F(AdapterEnable, OneSocketSiteWritesOnlyItsFlag)
{
    site.sktCount = 1;
    // Cleared beforehand, so that a write to the second socket's flag would show.
    site.sktActive[1] = 0;
    ASSERT_EQ(SetAdapterEnable(&link, 0x03), 0);
    EXPECT_EQ(site.sktActive[0], 1);
    EXPECT_EQ(site.sktActive[1], 0);
    EXPECT_EQ(site.dwAdpEnMask, 0x03u);
    // The stored mask keeps all of 0x03, while the mask read back covers just the one socket the
    // site has.
    EXPECT_EQ(GetAdapterEnableMask(&link), 0x01u);
}

// Four threads change masks at once, each with its own link and site record; the project's options
// are what they share. A download built by way of the shared mask could carry another site's
// value, which the check of every recorded download would catch.
TEST(AdapterEnableSites, SitesChangingMasksAtOnceEachSendTheirOwn)
{
    progsim::SimConfig cfg;
    cfg.sites = 4;
    cfg.firstAddress = "127.0.0.1";
    cfg.port = 0;
    cfg.udpPort = -1;
    cfg.chipSize = 0x1000;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    const uint32_t saved = GProjInfo().m_options.m_adapterEnMask;
    GProjInfo().m_options.m_adapterEnMask = 0xFF;
    // Each record is allocated on its own because its link keeps a pointer to it; growing the
    // vector must not move it. Declared before the links, the records also outlive them.
    std::vector<std::unique_ptr<SITEINFO>> sites;
    std::vector<std::unique_ptr<CDevNet>> links;
    for (size_t i = 0; i < 4; ++i) {
        sites.push_back(std::make_unique<SITEINFO>());
        SITEINFO& s = *sites.back();
        s.strSN = sim.Site(i).SerialNumber();
        s.strAlias = sim.Site(i).Alias();
        s.strIP = sim.Site(i).Address();
        s.wNetPort = sim.Site(i).Port();
        s.sktCount = 8;
        s.dwProjDownloaded = 1;
        links.push_back(std::make_unique<CDevNet>());
        ASSERT_EQ(links.back()->Connect(&s), 1);
    }
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock.
    std::vector<int> results(4, 0);
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (uint32_t round = 0; round < 20; ++round) {
                // Even rounds ask for the site's own bit, odd rounds for 0xFF, so site 2
                // alternates between 0x04 and 0xFF. Round 19, the last, is odd, which is why 0xFF
                // is expected at the end.
                const int r = SetAdapterEnable(links[i].get(), round % 2 ? 0xFF : (1u << i));
                // A later success does not clear an earlier failure.
                if (r != 0) results[i] = r;
            }
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(sim.Site(i).ActiveMask(), 0xFFu) << i;
        // Every option record a site got carried a mask that site asked for.
        for (const auto& c : sim.Site(i).Commands()) {
            if (c.cmd != CMD_DOWNLOAD_OPTION) continue;
            const uint32_t mask = Word(c.param, 48);
            EXPECT_TRUE(mask == 0xFF || mask == (1u << i)) << i << " got 0x" << std::hex << mask;
        }
        links[i]->Disconnect();
    }
    EXPECT_EQ(GProjInfo().m_options.m_adapterEnMask, 0xFFu);
    GProjInfo().m_options.m_adapterEnMask = saved;
}

// No connection is needed, only a site record on the link. Slot -1 stands for an operation that is
// not counted.
TEST(AdapterEnableSummary, EverySocketFailsAndCountsOnlyForAnOperationWithSlot)
{
    SITEINFO site;
    site.sktCount = 8;
    CDevNet link;
    link.m_pSite = &site;
    struct Case {
        uint32_t op;
        int slot;
    } cases[] = {{57, -1}, {66, 0}, {53, 5}};
    for (const Case& c : cases) {
        site.failCount[0] = 3;
        site.passCount[0] = 9;
        // The 77s are markers: they must survive when the operation has no slot and be replaced by
        // the site's counters when it has one.
        uint32_t codes = 1, count = 0, pass = 77, fail = 77;
        ASSERT_EQ(SummarizeSocketResults(&link, &codes, c.op, &count, &pass, &fail), 0);
        EXPECT_EQ(codes, 0xFFFFu) << c.op;
        EXPECT_EQ(count, 8u);
        for (uint32_t w : site.sktResult) EXPECT_EQ(w, 4u);
        if (c.slot < 0) {
            EXPECT_EQ(pass, 77u);
            EXPECT_EQ(fail, 77u);
            EXPECT_EQ(site.failCount[0], 3u);
        } else {
            // All eight sockets fail, so slot 0 goes from 3 to 11, and slot 5, which starts at 0,
            // goes to 8.
            EXPECT_EQ(site.failCount[c.slot], c.slot == 0 ? 11u : 8u);
            EXPECT_EQ(fail, site.failCount[c.slot]);
            EXPECT_EQ(pass, site.passCount[c.slot]);
        }
    }
    link.m_pSite = nullptr;
}

// The value goes in as a position from 0 and comes out as a number from 1 with the halves swapped:
// 0 gives 5, 3 gives 8, 4 gives 1.
TEST(AdapterEnableSummary, SwappedSocketNumbers)
{
    const uint8_t expect[8] = {5, 6, 7, 8, 1, 2, 3, 4};
    for (uint8_t p = 0; p < 8; ++p) {
        uint8_t v = p;
        MapSocketNumber(&v);
        EXPECT_EQ(v, expect[p]) << int(p);
    }
    // 8 is the first value past the last position and must stay as it is.
    uint8_t outside = 8;
    MapSocketNumber(&outside);
    EXPECT_EQ(outside, 8);
}
