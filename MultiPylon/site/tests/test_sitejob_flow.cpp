// Site jobs end to end without windows: the demo flash project downloaded
// to simulated sites, every operation run as the panel runs it (Start, the
// job worker, the completion message, the evaluation), against the chips
// the simulator keeps per socket.
#include "support/SiteJobTestUtil.h"

#include "support/LogCapture.h"
#include "support/ReportTextSink.h"
#include "support/WaitUntil.h"
#include "progsim/SimFamily.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

class SiteJobFlow : public ::testing::Test {
protected:
    // The project is made once; every test loads it afresh, as the state of
    // the process is reset around each test.
    static void SetUpTestSuite() { s_project = new DemoProjectFolder("sitejobflow"); }
    static void TearDownTestSuite()
    {
        delete s_project;
        s_project = nullptr;
    }
    virtual int Sites() const { return 2; }

    void SetUp() override
    {
        ASSERT_TRUE(s_project);
        s_project->Load();
        ASSERT_TRUE(s_project->Ok()) << s_project->made << " " << s_project->loaded;
        CReporter::GetInstance().Clear();
        // Each job starts by asking the adapters, so the report knows which
        // adapter each socket's result belongs to.
        GDevMng().m_cfg.ReportAutoSave = 1;
        progsim::SimConfig cfg = progsim::SimConfig::SmallChips(Sites());
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        for (int i = 0; i < Sites(); ++i) {
            sites.push_back(std::make_unique<JobSite>());
            ASSERT_EQ(sites.back()->Open(sim.Site(size_t(i))), 0) << i;
        }
    }
    void TearDown() override
    {
        sites.clear();
        sim.Stop();
        for (uint32_t op : {53u, 61u, 63u, 65u, 66u, 67u, 68u}) GDevMng().SetCountdown(op, 0, 0);
        GDevMng().m_cfg.ReportAutoSave = 0;
        CReporter::GetInstance().Clear();
    }
    std::vector<uint8_t> Pattern() const
    {
        std::vector<uint8_t> v(0x10000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = s_project->Byte(i);
        return v;
    }
    std::vector<uint32_t> Words(int s) const
    {
        const SITEINFO& site = sites[size_t(s)]->site;
        return std::vector<uint32_t>(site.sktResult, site.sktResult + 8);
    }
    size_t CountOf(int s, uint32_t cmd)
    {
        size_t n = 0;
        for (const auto& m : sim.Site(size_t(s)).Commands())
            if (m.cmd == cmd) ++n;
        return n;
    }

    static DemoProjectFolder* s_project;
    support::LogCapture log;
    progsim::Simulator sim;
    std::vector<std::unique_ptr<JobSite>> sites;
};
DemoProjectFolder* SiteJobFlow::s_project = nullptr;

TEST_F(SiteJobFlow, ProgramWithOneFailingSocketCountsSevenOfEight)
{
    sim.Site(1).FailSocket(4, 0x2074);
    for (auto& s : sites) ASSERT_EQ(s->Run(66), 1);

    const std::vector<uint32_t> pass(8, 2u);
    EXPECT_EQ(Words(0), pass);
    std::vector<uint32_t> one = pass;
    one[4] = 4;
    EXPECT_EQ(Words(1), one);
    EXPECT_EQ(sites[0]->job->Statistics().yield, "100.00%");
    const SiteStatistics& st = sites[1]->job->Statistics();
    EXPECT_EQ(st.pass, 7);
    EXPECT_EQ(st.fail, 1);
    EXPECT_EQ(st.total, 8);
    EXPECT_EQ(st.yield, "87.50%");
    EXPECT_EQ(st.failRate, "12.50%");

    // The report counted what the programmer did, socket by socket.
    for (int s = 0; s < 2; ++s) {
        SiteReport r;
        ASSERT_TRUE(CReporter::GetInstance().GetSite(sites[size_t(s)]->site.strSN, r)) << s;
        EXPECT_EQ(int(r.pass), sites[size_t(s)]->job->Statistics().pass);
        EXPECT_EQ(int(r.fail), sites[size_t(s)]->job->Statistics().fail);
        for (int k = 0; k < 8; ++k) {
            uint32_t p = 0, f = 0;
            CReporter::GetSocketTotals(r, k, p, f);
            const bool failed = sim.Site(size_t(s)).ErrorCode(k) != 0;
            EXPECT_EQ(f, failed ? 1u : 0u) << s << "/" << k;
            EXPECT_EQ(p, failed ? 0u : 1u) << s << "/" << k;
        }
    }
    SiteReport r;
    ASSERT_TRUE(CReporter::GetInstance().GetSite(sites[1]->site.strSN, r));
    ASSERT_EQ(r.adapters[4].size(), 1u);
    EXPECT_EQ(r.adapters[4][0].failures, (std::map<uint32_t, uint32_t>{{0x2074, 1}}));
    EXPECT_FALSE(log.Has("PassCnt Not Match"));
    // The chips hold the project where they passed.
    for (int k = 0; k < 8; ++k) {
        if (k == 4) continue;
        EXPECT_EQ(sim.Site(1).Memory(k), Pattern()) << k;
    }
    // Buttons back on after each job.
    EXPECT_EQ(sites[1]->host.LastEnable(), 1);
}

TEST_F(SiteJobFlow, OperationsFollowTheChipsRealStates)
{
    JobSite& s = *sites[0];
    progsim::SimSite& chip = sim.Site(0);
    chip.SetIllegalChip(2, true);
    chip.SetChipPresent(7, false);
    struct Step {
        uint32_t op;
        std::vector<uint32_t> words;   // per socket after the job
    };
    const uint32_t P = 2, F = 4;
    const Step steps[] = {
        {66, {P, P, P, P, P, P, P, F}},   // the empty socket fails
        {67, {P, P, P, P, P, P, P, F}},
        {61, {P, P, P, P, P, P, P, F}},
        {68, {P, P, F, P, P, P, P, F}},   // socket 3 holds an illegal chip
        {63, {P, P, P, P, P, P, P, F}},
        {61, {F, F, F, F, F, F, F, F}},   // secured: no read, no verify
        {67, {F, F, F, F, F, F, F, F}},
        {65, {P, P, P, P, P, P, P, F}},
        {53, {P, P, P, P, P, P, P, F}},
        {67, {F, F, F, F, F, F, F, F}},   // erased chips no longer match the project
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.op);
        ASSERT_EQ(s.Run(step.op), 1);
        EXPECT_EQ(Words(0), step.words);
    }
    EXPECT_FALSE(chip.ChipSecured(0));
    // Each operation counted in its own slot: Verify ran three times.
    EXPECT_EQ(s.site.passCount[1] + s.site.failCount[1], 24u);
    EXPECT_EQ(s.site.failCount[1], 8u + 8u + 1u);
    SiteReport r;
    ASSERT_TRUE(CReporter::GetInstance().GetSite(s.site.strSN, r));
    bool sawSecureCode = false;
    for (const auto& a : r.adapters[0])
        if (a.failures.count(0x208A)) sawSecureCode = true;
    EXPECT_TRUE(sawSecureCode);
    bool sawEmpty = false;
    for (const auto& a : r.adapters[7])
        if (a.failures.count(0x208C)) sawEmpty = true;
    EXPECT_TRUE(sawEmpty);
}

TEST_F(SiteJobFlow, CountdownGrantsSwitchSocketsOffAndRefundsFailures)
{
    JobSite& s = *sites[0];
    GDevMng().SetCountdown(66, 7, 10);   // 3 left for 8 active sockets
    sim.Site(0).FailSocket(1, 0x2074);
    sim.Site(0).ClearRecords();
    ASSERT_EQ(s.Run(66), 1);
    EXPECT_TRUE(log.Has("Only 3 adapters needed, Disable the unneeded automatically"));
    EXPECT_EQ(std::vector<uint8_t>(s.site.sktActive, s.site.sktActive + 8),
              (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.site.dwAdpEnMask, 0x07u);
    EXPECT_EQ(sim.Site(0).ActiveMask(), 0x07u);
    EXPECT_EQ(CountOf(0, 14), 1u);
    EXPECT_EQ(Words(0), (std::vector<uint32_t>{2, 4, 2, 0, 0, 0, 0, 0}));
    // The failed socket's unit came back.
    EXPECT_EQ(GDevMng().GetCountdown(66).count, 9);

    // The same mask again goes without an option download.
    sim.Site(0).ClearRecords();
    sim.Site(0).ClearFailures();
    GDevMng().SetCountdown(66, 0, 100);
    ASSERT_EQ(s.Run(66), 1);
    EXPECT_EQ(CountOf(0, 14), 0u);
    EXPECT_EQ(GDevMng().GetCountdown(66).count, 3);

    // Used up: no device command, no completion, buttons back.
    GDevMng().SetCountdown(66, 100, 100);
    sim.Site(0).ClearRecords();
    s.host.Clear();
    EXPECT_EQ(s.Run(66, 1500), -1);
    EXPECT_TRUE(s.host.Printed("Countdown remain zero, Work completed, Limit count=100"));
    EXPECT_EQ(CountOf(0, 66), 0u);
    support::WaitUntil([&] { return s.host.LastEnable() == 1; });
    EXPECT_EQ(s.host.LastEnable(), 1);
}

TEST_F(SiteJobFlow, NoActiveAdapterEvaluatesNothingOfThePreviousJob)
{
    JobSite& s = *sites[0];
    ASSERT_EQ(s.Run(66), 1);
    ASSERT_EQ(s.site.passCount[0], 8u);
    for (uint8_t& a : s.site.sktActive) a = 0;
    s.host.Clear();
    EXPECT_EQ(s.Run(66), 0);   // statistics only
    EXPECT_TRUE(s.host.Printed("Please enable at least one adapter first"));
    EXPECT_TRUE(s.host.Printed("Update Adapter Active Failed"));
    EXPECT_EQ(s.site.passCount[0], 8u);
    EXPECT_EQ(Words(0), std::vector<uint32_t>(8, 0u));
}

TEST_F(SiteJobFlow, AdapterCountersAreAskedByFirmwareVersion)
{
    GDevMng().m_cfg.ReportAutoSave = 1;
    struct Case {
        const char* version;
        const char* tag;
    };
    for (const Case c : {Case{"V0.74", "163:0x20000401"}, Case{"V0.75", "163:0x20000403"},
                         Case{"V0.100", "163:0x20000403"}}) {
        SCOPED_TRACE(c.version);
        sites[0]->site.strFwVersion = c.version;
        sim.Site(0).ClearRecords();
        ASSERT_EQ(sites[0]->Run(66), 1);
        const auto trace = progsim::CommandTrace(sim.Site(0).Commands());
        ASSERT_GE(trace.size(), 3u);
        EXPECT_EQ(trace[0], c.tag);
        EXPECT_EQ(trace[1], "163:0x20000501");
    }
    // The adapters' serials reached the report.
    SiteReport r;
    ASSERT_TRUE(CReporter::GetInstance().GetSite(sites[0]->site.strSN, r));
    ASSERT_EQ(r.adapters[0].size(), 1u);
    EXPECT_EQ(r.adapters[0][0].serial, sim.Site(0).Adapter(0).serial);
}

TEST_F(SiteJobFlow, StartWithoutProjectOrLink)
{
    JobSite& s = *sites[0];
    s.site.dwProjDownloaded = 0;
    EXPECT_EQ(s.job->OnStart(), -38);
    EXPECT_TRUE(s.host.Printed("Please load project first!"));
    // With the project loaded, a download that failed is named for what failed.
    s.site.strProjFailure = "Config BottomBoard FPGA Failed";
    EXPECT_EQ(s.job->OnStart(), -38);
    EXPECT_TRUE(s.host.Printed("Download Project Failed: Config BottomBoard FPGA Failed"));
    s.site.strProjFailure.Empty();
    s.site.dwProjDownloaded = 1;
    // A link gone under the job: the job refuses with its code and no completion.
    LinkRef link = s.site.TakeLink();
    EXPECT_EQ(s.job->RunJob(66), -38);
    EXPECT_TRUE(s.host.Printed("Do Command=66 error"));
    s.site.SetLink(link);
    // An operation outside the table runs nothing and gives the buttons back.
    s.host.Clear();
    s.job->SetOperation(57);
    ASSERT_EQ(s.job->OnStart(), 0);
    support::WaitUntil([&] { return s.host.LastEnable() == 1; });
    EXPECT_EQ(s.host.LastEnable(), 1);
    EXPECT_TRUE(s.host.Has("not support yet"));
}

class SiteJobLostProgrammer : public SiteJobFlow {
protected:
    int Sites() const override { return 4; }
};

// Programmers lost in the middle of a Program job: one while it reads the
// data, one after it reported every chip passed but before its answer, one
// (after a job that passed) while it answers the next job's first question
// (its adapters), before the command could go out. Each job fails all its
// sockets, and every record counts them alike: the panel, the report's site
// and sockets (each failure under the job's return code, the lost
// programmer's own verdicts not at all) and the run status.
TEST_F(SiteJobLostProgrammer, EverySocketOfALostProgrammerFailsInThePanelAndTheReportAlike)
{
    sim.Site(1).DropMidCommand(2);
    sim.Site(2).SetHandler(66, [](progsim::Exchange& ex) {
        ex.Progress(1, 1);
        ex.Results(std::vector<uint32_t>(8, 2u));
        ex.Custom(0x20000402, std::vector<uint8_t>(8 * 4, 0));
        ex.Drop();
    });
    ASSERT_EQ(sites[3]->Run(66), 1);
    sim.Site(3).DropMidCommand(0);
    for (auto& s : sites) ASSERT_EQ(s->Run(66), 1);

    CReporter& rep = CReporter::GetInstance();
    int pass = 0, fail = 0;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const SiteStatistics& st = sites[size_t(s)]->job->Statistics();
        EXPECT_EQ(st.pass, s == 0 || s == 3 ? 8 : 0);
        EXPECT_EQ(st.fail, s == 0 ? 0 : 8);
        SiteReport r;
        ASSERT_TRUE(rep.GetSite(sites[size_t(s)]->site.strSN, r));
        EXPECT_EQ(int(r.pass), st.pass);
        EXPECT_EQ(int(r.fail), st.fail);
        pass += st.pass;
        fail += st.fail;
        if (s == 0) continue;
        // Each job ends with the lost link's code, wherever the link went.
        const int code = sites[size_t(s)]->job->LastJobResult();
        EXPECT_EQ(code, rcode::link::kReceiveFailed);
        EXPECT_TRUE(sites[size_t(s)]->site.IsLinkLost());
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(r.adapters[k].size(), 1u) << k;
            EXPECT_EQ(r.adapters[k][0].pass, s == 3 ? 1u : 0u) << k;
            EXPECT_EQ(r.adapters[k][0].failures, (std::map<uint32_t, uint32_t>{{uint32_t(code), 1}})) << k;
        }
    }
    EXPECT_FALSE(log.Has("PassCnt Not Match"));
    ReportTextSink status;
    rep.WriteRunStatus(status, false);
    char totals[64];
    std::snprintf(totals, sizeof totals, "Total Pass: %-8d\r\nTotal Fail: %-8d\r\n", pass, fail);
    EXPECT_EQ(status.text.rfind(totals, 0), 0u) << status.text;
    // Its chips read as lost with their programmer, in Show Status and the report.
    EXPECT_NE(status.text.find("\r\nThe programmer is not connected:24\r\n"), std::string::npos) << status.text;
    ReportTextSink text;
    rep.WriteTextReport(text);
    EXPECT_NE(text.text.find("ErrNo=0xFFFFFFE8   Counter=1      ErrMsg=The programmer is not connected\r\n"),
              std::string::npos)
        << text.text;
    for (const std::string& t : {status.text, text.text}) EXPECT_EQ(t.find("Undefined Error Message"), std::string::npos);
}

// The programmer killed between jobs: the next download finds it gone, and
// Start then names the lost link (not the download) and sends nothing.
TEST_F(SiteJobFlow, StartOnAProgrammerLostBeforeTheDownloadNamesTheLostLink)
{
    JobSite& s = *sites[0];
    sim.Site(0).Stop();
    EXPECT_LT(DownloadProject(&s.link, GProjInfo()), 0);
    ASSERT_TRUE(s.site.IsLinkLost());
    ASSERT_EQ(s.host.LinkLostCount(), 1);
    s.host.Clear();
    EXPECT_EQ(s.job->OnStart(), -38);
    EXPECT_TRUE(s.host.Printed("Program failed, the programmer is not connected"));
    EXPECT_FALSE(s.host.Has("Download Project Failed"));
    EXPECT_EQ(s.host.LinkLostCount(), 1);
}

} // namespace
