// A connected site whose programmer went while nothing ran: whichever
// exchange finds it gone, the site's panel and the windows that count and
// list the connected sites hear of it at once, and only once.
#include "support/DevMngTestUtil.h"
#include "devlink/CFirmwareUpdate.h"
#include "devlink/SiteInfoReader.h"
#include "devlink/SiteSetting.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

// A panel the release lets go of without deleting it (it is the test's).
class KeptPanel : public RecordingPanel {
public:
    void ReleasePanel() override {}
};

class LostSite : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 6; }

    void SetUp() override
    {
        DevMngTest::SetUp();
        listener = mng->AddSiteLostListener([this] { ++heard; });
        ASSERT_TRUE(ScanAll());
        ASSERT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 6u);
        for (size_t i = 0; i < 6; ++i) {
            sites.push_back(Find(DEVLIST_SCANNED, sim.Site(i).SerialNumber()));
            ASSERT_NO_FATAL_FAILURE(ConnectByHand(sites.back()));
            sites.back()->pDlg = &panels[i];
        }
    }
    void TearDown() override
    {
        mng->RemoveSiteLostListener(listener);
        for (const SiteRef& s : sites) s->pDlg = nullptr;
        DevMngTest::TearDown();
    }

    std::string FirmwareFile()
    {
        std::vector<uint8_t> bytes(40000, 0x3C);
        std::memcpy(bytes.data(), "QJMP", 4);
        const std::string path = dir / "fw.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    support::TempDir dir{"lostsite"};
    std::atomic<int> heard{0};
    int listener = 0;
    SiteList sites;
    KeptPanel panels[6];
};

} // namespace

TEST_F(LostSite, EveryExchangeThatFindsTheProgrammerGoneShowsTheSiteLostOnce)
{
    struct Case {
        const char* name;
        std::function<void(SITEINFO&)> run;
    };
    const std::string firmware = FirmwareFile();
    const Case cases[] = {
        {"settings",
         [&](SITEINFO& s) {
             SiteSettingRequest r;
             r.alias = "NewName";
             r.settings = s.settings;
             r.ip = s.strIP;
             r.netMask = s.strNetMask;
             r.gateway = s.strGateway;
             r.dns = s.strDNS;
             r.dhcp = s.dwDHCP;
             const CString alias = s.strAlias;
             const auto record = BuildSiteSettingRecord(s.strSN, r);
             EXPECT_NE(mng->ApplySiteSetting(&s, record.data(), 0), 0);
             EXPECT_EQ(s.strAlias, alias);
         }},
        // What the automation link asks of the sites that hold the project.
        {"site information",
         [&](SITEINFO& s) {
             s.dwProjDownloaded = 1;
             CString json;
             EXPECT_EQ(mng->GetSiteInfoJson(json), 0);
             s.dwProjDownloaded = 0;
         }},
        {"adapter counters", [&](SITEINFO& s) { EXPECT_FALSE(mng->RefreshAdapterCounters(s, true)); }},
        {"firmware update",
         [&](SITEINFO& s) {
             SITEINFO* site = &s;
             EXPECT_NE(CFirmwareUpdate::RunUpdate(mng.get(), site, CString(firmware)), 0);
         }},
        // The release command finds it gone: the site leaves all the same.
        {"release",
         [&](SITEINFO& s) {
             EXPECT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, s.strSN), 1);
             EXPECT_EQ(mng->FindSite(DEVLIST_CONNECTED, s.strSN), nullptr);
         }},
    };
    size_t i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SITEINFO& site = *sites[i];
        progsim::SimSite& programmer = SimOf(sim, site);
        const LinkRef link = site.Link();
        const int before = heard.load();
        // Killed while nothing runs: nobody knows yet.
        programmer.Stop();
        EXPECT_FALSE(site.IsLinkLost());
        c.run(site);
        EXPECT_TRUE(link->IsDetached());
        if (site.Link()) {
            EXPECT_TRUE(site.IsLinkLost());
        }
        EXPECT_EQ(panels[i].LinkLostCount(), 1);
        EXPECT_EQ(heard.load(), before + 1);
        // Later exchanges fail at once and tell nobody again.
        CustomDoCmd(link.get(), TAG_ADP_COUNTER, nullptr, 0);
        EXPECT_EQ(panels[i].LinkLostCount(), 1);
        EXPECT_EQ(heard.load(), before + 1);
        // The other sites are not touched.
        for (size_t k = i + 1; k < 6; ++k) EXPECT_EQ(panels[k].LinkLostCount(), 0) << k;
        ++i;
    }
}

TEST_F(LostSite, ALinkThatNeverConnectedItsSiteAndAGoneListenerHearNothing)
{
    // A connect whose site information breaks off: the link goes, but no
    // connected site was lost.
    ASSERT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, sites[0]->strSN), 1);
    ASSERT_TRUE(ScanAll());
    const SiteRef again = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ASSERT_NE(again, nullptr);
    const LinkRef link = again->Link();
    ASSERT_NE(link, nullptr);
    sim.Site(0).SetHandler(CMD_SITE_INFO, [](progsim::Exchange& ex) { ex.Drop(); });
    EXPECT_NE(mng->Connect(nullptr, again->strSN), 0);
    EXPECT_TRUE(link->IsDetached());
    EXPECT_EQ(heard.load(), 0);

    // A listener removed hears nothing more.
    mng->RemoveSiteLostListener(listener);
    sim.Site(1).Stop();
    EXPECT_FALSE(mng->RefreshAdapterCounters(*sites[1], true));
    EXPECT_EQ(panels[1].LinkLostCount(), 1);
    EXPECT_EQ(heard.load(), 0);
}
