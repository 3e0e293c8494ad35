// The statistics document asks every site that is still connected for its
// bottom board and adapter counters (with [SysLog] CntInfoEn 1) before it
// takes the report lock, and its sockets carry the live counters.
#include "support/DevMngTestUtil.h"

#include "site/CReporter.h"

#include <json/json.h>

#include <cstring>
#include <memory>

namespace {

class ReportRefresh : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 1; }
    void SetUp() override
    {
        DevMngTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ScanAll());
        site = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
        ASSERT_NO_FATAL_FAILURE(ConnectByHand(site));
        sim.Site(0).SetAdapter(0, {0xAD01, 33, 900, 2, 0});
        Rep().AttachDevices(mng.get());
        Rep().AddSite(site.get());
        SITEINFO gone;
        gone.strSN = "GONE0001", gone.strAlias = "Gone", gone.sktCount = 1;
        Rep().AddSite(&gone);
    }
    void TearDown() override
    {
        Rep().AttachDevices(&GDevMng());
        Rep().ResetProject();
        site.reset();
        DevMngTest::TearDown();
    }
    static CReporter& Rep() { return CReporter::GetInstance(); }
    Json::Value Sites()
    {
        const std::string text = Rep().GetTaskDoneJson("1", "", "Done").str();
        Json::Value doc;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        std::string errors;
        EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &doc, &errors)) << errors;
        return doc["OverallStatistics"]["SiteStatistics"];
    }
    size_t CounterRequests()
    {
        size_t n = 0;
        for (const auto& m : sim.Site(0).Commands()) {
            uint32_t tag = 0;
            if (m.cmd == 163 && m.param.size() >= 4) std::memcpy(&tag, m.param.data(), 4);
            n += tag == 0x20000401 || tag == 0x20000403;
        }
        return n;
    }

    SiteRef site;
};

TEST_F(ReportRefresh, ConnectedSitesCarryTheirLiveCounters)
{
    mng->m_cfg.CntInfoEn = 1;
    sim.Site(0).ClearRecords();
    const Json::Value sites = Sites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(CounterRequests(), 1u);
    for (const Json::Value& s : sites) {
        const Json::Value& skt = s["SKTStatistics"][0];
        if (s["SiteSN"].asString() == "GONE0001") {
            EXPECT_FALSE(skt.isMember("Current")) << "no longer connected";
            EXPECT_FALSE(skt.isMember("Limited"));
            EXPECT_FALSE(skt.isMember("FailCnt"));
        } else {
            EXPECT_EQ(skt["Current"].asUInt(), 33u);
            EXPECT_EQ(skt["Limited"].asUInt(), 900u);
            EXPECT_EQ(skt["FailCnt"].asUInt(), 2u);
        }
    }
}

TEST_F(ReportRefresh, SwitchedOffNothingIsAsked)
{
    mng->m_cfg.CntInfoEn = 0;
    sim.Site(0).ClearRecords();
    const Json::Value sites = Sites();
    EXPECT_EQ(CounterRequests(), 0u);
    for (const Json::Value& s : sites) EXPECT_FALSE(s["SKTStatistics"][0].isMember("Current"));
}

} // namespace
