// Demo mode: the configuration file, the virtual sites' commands, the demo
// window's model and the demo job, with the client's callbacks recorded
// over Ice.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace rmttest;

namespace {

// Every row loads its own file into a fresh DemoCfg. A limit that is broken gives -1 and one
// message box, but the object is filled all the same: SiteNum=17 still builds 17 sites, while
// SocketNumPerSite=9 is cut to 8.
TEST(DemoCfgFile, DefaultsLimitsAndAppending)
{
    support::TempDir dir{"democfg"};
    support::MsgBoxRecorder boxes;
    struct Case {
        const char* text;   // null: no file
        int result;
        size_t sites;
        int sockets;
        size_t boxes;
    } cases[] = {
        {nullptr, 0, 1, 1, 0},
        {"[Demo]\nSiteNum=17\nSocketNumPerSite=2\n", -1, 17, 2, 1},
        {"[Demo]\nSiteNum=2\nSocketNumPerSite=9\n", -1, 2, 8, 1},
        {"[Demo]\nDevType=AB\nDevName=\nSiteNum=3\nSocketNumPerSite=4\nDelay=50\nErrCode=0X1234\n", 0, 3, 4, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        // The row number goes up here, after the trace has taken it, so the rows use c0.ini to
        // c3.ini. The last one is loaded again further down.
        const std::string path = dir.str() + "/c" + std::to_string(k++) + ".ini";
        if (c.text) std::ofstream(path) << c.text;
        DemoCfg cfg;
        // The recorder counts over the whole test, so a row is judged by the difference.
        const size_t before = boxes.Count();
        EXPECT_EQ(cfg.Load(path), c.result);
        EXPECT_EQ(boxes.Count() - before, c.boxes);
        ASSERT_EQ(cfg.sites.size(), c.sites);
        EXPECT_EQ(cfg.SocketNumPerSite, c.sockets);
        const VirtualSite& first = *cfg.sites[0];
        for (int s = 0; s < VirtualSite::kSockets; ++s)
            EXPECT_EQ(first.state[s].load(), s < c.sockets ? VirtualSite::kPass : VirtualSite::kAbsent);
        // The name is the default in all rows: three give no DevName, and the last gives an empty
        // one, which counts as not given.
        EXPECT_EQ(cfg.DevName, CString("ZT4100"));
    }
    DemoCfg cfg;
    EXPECT_EQ(cfg.Load(dir.str() + "/none.ini"), 0);
    EXPECT_EQ(cfg.sites[0]->strSN, CString("Q47V15031900001"));
    EXPECT_EQ(cfg.sites[0]->strAlias, CString("Site01"));
    EXPECT_EQ(cfg.Delay, 200);
    EXPECT_EQ(cfg.ErrCodeValue(), 0x20AEu);
    // A second load appends a second set; the commands use the first.
    EXPECT_EQ(cfg.Load(dir.str() + "/c3.ini"), 0);
    // One default site from the missing file plus three from c3.ini make 4, while ActiveSites
    // follows the SiteNum loaded last. Index 1 is therefore the first site of the second set, and
    // its serial number starts with that file's DevType and counts from 00001 again.
    EXPECT_EQ(cfg.sites.size(), 4u);
    EXPECT_EQ(cfg.ActiveSites(), 3);
    EXPECT_EQ(cfg.ErrCodeValue(), 0x1234u);
    EXPECT_EQ(cfg.sites[1]->strSN, CString("AB15031900001"));
    // The first box recorded comes from the SiteNum=17 row, as the row before it raises none.
    EXPECT_TRUE(boxes.Texts()[0].find("SiteNum") != std::string::npos);
}

class Demo : public ::testing::Test {
protected:
    // The file must exist before LoadDemoCfg, and the sites must be loaded before the window is
    // created over them. The ASSERTs stop a test from running on a half-built fixture.
    void SetUp() override
    {
        std::ofstream(dir.str() + "/DemoCfg.ini") << "[Demo]\nSiteNum=3\nSocketNumPerSite=4\nDelay=0\n";
        app = std::make_unique<CIceServerApp>(mng, project);
        app->SetClient(rig.proxy);
        app->m_nDemo = 1;
        app->SetDemoCfgPath(dir.str() + "/DemoCfg.ini");
        ASSERT_EQ(app->LoadDemoCfg(), 0);
        ASSERT_EQ(app->CreateDemoWindow(), 0);
        ASSERT_TRUE(app->DemoWindow());
    }
    // The app goes first, while the device manager, the project and the client rig it was given
    // are still alive.
    void TearDown() override { app.reset(); }
    CmdResult Do(const std::string& name, const std::vector<uint8_t>& request = {})
    {
        return app->DispatchCmd(name, Request(request));
    }
    std::vector<uint8_t> S(const std::string& s) { return Str(0, s); }

    support::TempDir dir{"rmtdemo"};
    CDevMng mng;
    CProjInfo project;
    ClientRig rig;
    std::unique_ptr<CIceServerApp> app;
};

// Start-up and the first client's SetupCallback both ask for the
// configuration, possibly at once: it is read once, so the virtual sites the
// window and the jobs use are neither doubled nor moved under them.
TEST_F(Demo, ConfigurationIsReadOncePerRun)
{
    // SetUp has loaded the file already, so both calls must leave the sites alone. Since a load
    // appends, one more reading would show as 6 sites instead of 3.
    std::thread other([&] { EXPECT_EQ(app->LoadDemoCfg(), 0); });
    EXPECT_EQ(app->LoadDemoCfg(), 0);
    other.join();
    EXPECT_EQ(app->m_demoCfg.sites.size(), 3u);
    // A reset starts a new run that reads the file again.
    app->ResetDemoCfg();
    EXPECT_EQ(app->LoadDemoCfg(), 0);
    // Still 3 and not 6: the reset drops the old sites before the file is read again.
    EXPECT_EQ(app->m_demoCfg.sites.size(), 3u);
}

// An alias that does not end inside the request is refused (it once kept
// the request loop from ever ending), whether alone or after whole ones.
TEST_F(Demo, AnAliasCutShortIsRefused)
{
    const std::vector<uint8_t> cut{'S', 'i', 't', 'e'};
    // After the whole alias Site01 the answer is still -3, not the 1 that a partly served request
    // would give.
    for (const auto& request : {cut, Cat({S("Site01"), cut})})
        EXPECT_EQ(Do("SiteScanAndConnect", request).retCode, -3);
}

TEST_F(Demo, SitesAdapterEnablesAndCustomAnswers)
{
    // The return code is the number of sites found, and the data holds serial number, device name
    // and alias for each, in the order asked. Site02 is not named and so is left out.
    CmdResult r = Do("SiteScanAndConnect", Cat({S("Site01"), S("Site03")}));
    EXPECT_EQ(r.retCode, 2);
    EXPECT_EQ(r.data, Cat({S("Q47V15031900001"), S("ZT4100"), S("Site01"), S("Q47V15031900003"), S("ZT4100"), S("Site03")}));

    CDemoModel& model = *app->DemoWindow();
    // 0x05 is binary 0101, so sockets 0 and 2 are on and socket 1 is off. Socket 4 does not exist
    // at all, because the file gives four sockets per site.
    EXPECT_EQ(Do("SetAdapterEn", Cat({S("Q47V15031900001"), U32(0x05)})).retCode, 0);
    EXPECT_EQ(Do("GetAdapterEn", S("Q47V15031900001")).data, U32(0x05));
    EXPECT_TRUE(model.Enabled(0, 0));
    EXPECT_FALSE(model.Enabled(0, 1));
    EXPECT_FALSE(model.Exists(0, 4));
    // Enabled again: the list keeps the choice it had.
    model.SetChoice(0, 1, CDemoModel::kNG);
    EXPECT_EQ(Do("SetAdapterEn", Cat({S("Q47V15031900001"), U32(0x0F)})).retCode, 0);
    EXPECT_TRUE(model.Enabled(0, 1));
    EXPECT_EQ(model.Choice(0, 1), CDemoModel::kNG);
    EXPECT_EQ(Do("SetAdapterEn", Cat({S("NOPE"), U32(1)})).retCode, -38);

    // Custom tags the demo answers itself; others are refused.
    EXPECT_EQ(Do("DoCustom", Cat({S("Q47V15031900001"), U32(0x20000401), U32(0)})).retCode, 0);
    auto calls = rig.servant->Named("DoCustom");
    ASSERT_EQ(calls.size(), 1u);
    // The 36 is the size of what follows it: 4 bytes for the socket count and 4 pairs of two
    // 4-byte words, 4 + 4 * 8.
    EXPECT_EQ(calls[0].data, Cat({S("Q47V15031900001"), U32(0x20000401), U32(36), U32(4), U32(1000), U32(20000),
                                  U32(1000), U32(20000), U32(1000), U32(20000), U32(1000), U32(20000)}));
    EXPECT_EQ(Do("DoCustom", Cat({S("Q47V15031900001"), U32(0x20000501), U32(0)})).retCode, 0);
    EXPECT_EQ(Do("DoCustom", Cat({S("Q47V15031900001"), U32(0x20000777), U32(0)})).retCode, -38);
    EXPECT_EQ(Do("GetSktCounter", S("Q47V15031900002")).retCode, 0);
    // The 0 says that the job was started; its outcome comes later through SetInitResult, as a
    // count byte and then a serial number and a result word per site.
    EXPECT_EQ(Do("InitSiteEnv").retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetInitResult"));
    EXPECT_EQ(rig.servant->Named("SetInitResult")[0].data,
              Cat({{3}, S("Q47V15031900001"), U32(0), S("Q47V15031900002"), U32(0), S("Q47V15031900003"), U32(0)}));
    app->m_projThread.Stop();
}

TEST_F(Demo, JobWithAFailingSocket)
{
    CDemoModel& model = *app->DemoWindow();
    // Site index 1 is serial number ...002, and socket index 2 is its third socket; the others
    // keep their starting choice, pass.
    model.SetChoice(1, 2, CDemoModel::kNG);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Do("DoJob", Cat({S("Q47V15031900002"), S("Program")})).retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetJobResultExt_Json"));
    // Delay=0 does not make the job instant: it still takes at least 450 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
    auto results = rig.servant->Named("SetJobResult");
    ASSERT_EQ(results.size(), 1u);
    // The result word has two bits per socket, lowest socket first: 10 for a pass, 11 for a
    // failure. Sockets 3 to 0 give 10 11 10 10, which is 0xBA.
    EXPECT_EQ(results[0].data, Cat({S("Q47V15031900002"), S("Program"), U32(4), U32(0xBA)}));
    EXPECT_TRUE(rig.servant->Named("SetJobResultExt").empty());
    // Socket texts: "Insertion Checking" and "Pass" for four sockets.
    auto texts = rig.servant->Named("DoCustom");
    ASSERT_EQ(texts.size(), 2u);
    // The 16 is the 15-character serial number with its closing zero. Two words and one byte
    // follow, then 64 bytes of text for each of the four sockets.
    EXPECT_EQ(texts[0].data.size(), 16u + 4 + 4 + 1 + 4 * 64);
    CmdResult r = Do("GetErrCode", S("Q47V15031900002"));
    // A socket that passed reports 0x4000. The failing one reports the default error code, since
    // the fixture's file sets no ErrCode.
    EXPECT_EQ(r.data, Cat({U32(4), U32(0x4000), U32(0x4000), U32(0x20AE), U32(0x4000)}));
    const auto jsonCalls = rig.servant->Named("SetJobResultExt_Json");
    const std::string json(jsonCalls[0].data.begin(), jsonCalls[0].data.end());
    EXPECT_NE(json.find("\"ErrCode\":\t\"0x20AE\""), std::string::npos) << json;
    EXPECT_EQ(Do("DoJob", Cat({S("Q47V15031900009"), S("Program")})).retCode, -38);
    // The job runs on the site's own thread, which is stopped before TearDown destroys the app.
    app->m_demoCfg.sites[1]->jobThread.Stop();
}

TEST_F(Demo, QueryStatusWaitsHalfASecond)
{
    const auto t0 = std::chrono::steady_clock::now();
    // The serial number belongs to no virtual site, yet the answer is 0: in demo mode this command
    // does not refuse an unknown one.
    CmdResult r = Do("QueryStatus", S("whatever"));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0, 1, 0, 0}));
}

} // namespace
