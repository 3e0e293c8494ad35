// Serial numbers in real site jobs: the project's generator host with the
// test generator, sixteen simulated sites of eight sockets each running
// Program at once with random failures, and the simulator's record of every
// number it wrote into a chip.
#include "support/SiteJobTestUtil.h"

#include "common/ReturnCodes.h"
#include "support/ReportTextSink.h"
#include "support/LogCapture.h"
#include "support/SNCBreakPoint.h"
#include "support/TempDir.h"
#include "sngen/SnPlugTestBlob.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace {

class SiteJobSerial : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_project = new DemoProjectFolder("sitejobsn"); }
    static void TearDownTestSuite()
    {
        delete s_project;
        s_project = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_project);
        sn = LoadSerialDemoProject(*s_project);
        ASSERT_TRUE(sn);
        // Each test a production line of its own.
        EmptyLedger(*sn);
    }
    void TearDown() override
    {
        sites.clear();
        sim.Stop();
        if (sn) sn->ClearSNConfig();
    }

    void Configure(uint32_t total, uint32_t reuse, const char* generator = "SnPlugTest", uint32_t needUID = 0)
    {
        sngen::TestBlob blob;
        blob.address = 0x200;
        blob.size = 8;
        blob.reuse = reuse;
        blob.needUID = needUID;
        const auto bytes = blob.Bytes();
        ASSERT_EQ(sn->LoadSNGenerator(generator), 1);
        ASSERT_EQ(sn->SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
        ASSERT_EQ(sn->PrepareWindowless(""), 0);
        ASSERT_TRUE(sn->SetRange(1, total, 1));
        ASSERT_EQ(sn->SaveSNCFile(CString(dir.str() + "/run.snc")), 1);
    }
    void StartSites(int count)
    {
        progsim::SimConfig cfg;
        cfg.sites = count;
        cfg.port = 0;
        cfg.udpPort = -1;
        cfg.chipSize = 0x1000;
        cfg.chunkSize = 0x1000;
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        for (int i = 0; i < count; ++i) {
            sites.push_back(std::make_unique<JobSite>());
            ASSERT_EQ(sites.back()->Open(sim.Site(size_t(i))), 0) << i;
        }
    }
    bool Exhausted() const { return sn->GetProgramIndex() >= sn->GetEndIndex() && sn->ReuseQueue().empty(); }

    static DemoProjectFolder* s_project;
    support::TempDir dir{"sitejobsn_run"};
    CMultiChipSN* sn = nullptr;
    progsim::Simulator sim;
    std::vector<std::unique_ptr<JobSite>> sites;
};
DemoProjectFolder* SiteJobSerial::s_project = nullptr;

// Sixteen sites run Program until the range is used up, each socket failing
// at random; failed numbers go back to the queue (reuse on) or are dropped
// (the generator says no). No chip gets a number another chip has, and
// every number below the final program index is in exactly one chip, in
// the queue, or was dropped for a failed chip.
TEST_F(SiteJobSerial, SixteenSitesNeverWriteANumberTwice)
{
    for (uint32_t reuse : {1u, 0u}) {
        SCOPED_TRACE(reuse);
        EmptyLedger(*sn);
        Configure(300, reuse);
        StartSites(16);
        support::LogCapture log;
        std::vector<std::thread> workers;
        for (size_t s = 0; s < sites.size(); ++s) {
            workers.emplace_back([&, s] {
                std::mt19937 rng(uint32_t(1234 + s + 100 * reuse));
                for (int job = 0; job < 40 && !Exhausted(); ++job) {
                    for (int k = 0; k < 8; ++k)
                        if (rng() % 10 < 3) sim.Site(s).FailOperation(progsim::SimFailure{k, 66, 0x2074, 1});
                    const int r = sites[s]->Run(66, 4000);
                    sim.Site(s).ClearFailures();
                    if (r < 0) break;
                }
            });
        }
        for (auto& w : workers) w.join();

        std::multiset<uint32_t> written;
        for (size_t s = 0; s < sim.SiteCount(); ++s)
            for (const auto& [socket, index] : sim.Site(s).WrittenSN()) written.insert(index);
        std::set<uint32_t> unique(written.begin(), written.end());
        EXPECT_EQ(unique.size(), written.size()) << "a number was written twice";
        const auto queue = sn->ReuseQueue();
        EXPECT_TRUE(sn->Outstanding().empty());
        for (uint32_t q : queue) EXPECT_EQ(unique.count(q), 0u) << q;
        const uint32_t end = sn->GetProgramIndex();
        EXPECT_GT(written.size(), 100u);
        // Nothing was refused as "not handed out": no report came twice.
        EXPECT_EQ(log.Count("is not handed out"), 0u);
        // The break point on the disk is the host's state.
        const support::SNCBreakPoint saved = support::ReadSNCBreakPoint(dir.str() + "/run.snc");
        ASSERT_TRUE(saved.ok);
        EXPECT_EQ(saved.programIndex, end);
        EXPECT_EQ(saved.queue, queue);

        sites.clear();
        sim.Stop();
        sn->ClearSNConfig();
    }
}

// Start 1, total 3 on four sockets: three numbers, the fourth socket is left
// out ("SN Max Reach") and the programmer is told to use the first three
// only; the next job finds nothing left and ends without a device command.
TEST_F(SiteJobSerial, EndOfRangeSwitchesSocketsOff)
{
    Configure(3, 1);
    StartSites(1);
    JobSite& site = *sites[0];
    for (int k = 4; k < 8; ++k) site.site.sktActive[k] = 0;
    ASSERT_EQ(site.Run(66), 1);
    EXPECT_TRUE(site.host.Printed("SN Max Reach"));
    EXPECT_EQ(sim.Site(0).ActiveMask(), 0x07u);
    const auto written = sim.Site(0).WrittenSN();
    EXPECT_EQ(written, (std::vector<std::pair<int, uint32_t>>{{0, 1}, {1, 2}, {2, 3}}));
    // Each chip holds its number where the generator put it.
    for (const auto& [socket, index] : written) {
        const auto mem = sim.Site(0).Memory(socket);
        EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 0x200, mem.begin() + 0x208), sngen::TestRecordData(index, 8));
    }
    EXPECT_EQ(site.Run(66, 1500), -1);
    EXPECT_EQ(sim.Site(0).WrittenSN().size(), 3u);
}

// A Program whose break point cannot be saved (after a first lot, the folder
// of its SNC file refuses the file) does not start, and every record the
// windows show says why: the panel's line, the job's code on each chip, Show
// Status and the report with the code's text. No number is lost or given
// twice: with the folder back, the next lot takes the numbers the refused
// job would have taken.
TEST_F(SiteJobSerial, AProgramWhoseBreakPointCannotBeSavedSaysWhyInThePanelAndTheReports)
{
    CReporter& rep = CReporter::GetInstance();
    rep.Clear();
    GDevMng().m_cfg.ReportAutoSave = 1;
    struct Restore {
        CReporter& rep;
        ~Restore()
        {
            GDevMng().m_cfg.ReportAutoSave = 0;
            rep.Clear();
        }
    } restore{rep};
    Configure(100, 1);
    const std::string folder = dir.str() + "/bp";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(sn->SaveSNCFile(CString(folder + "/run.snc")), 1);
    StartSites(1);
    JobSite& site = *sites[0];
    ASSERT_EQ(site.Run(66), 1);
    ASSERT_EQ(sim.Site(0).WrittenSN().size(), 8u);

    // As root no permission stops a write: a file where the folder was.
    std::filesystem::rename(folder, folder + ".away");
    support::WriteFile(folder, "not a folder");
    site.host.Clear();
    ASSERT_EQ(site.Run(66), 1);
    EXPECT_TRUE(site.host.Printed("Save SN break point failed, the job does not start"));
    EXPECT_EQ(site.job->LastJobResult(), rcode::site::kBreakPointNotSaved);
    EXPECT_EQ(sim.Site(0).WrittenSN().size(), 8u);
    constexpr uint32_t kNotSaved = 0xFFFFFFCD;
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(site.site.sktResult[p], 4u) << p;
        EXPECT_EQ(site.site.SktErrCode(p), kNotSaved) << p;
    }
    ReportTextSink status;
    rep.WriteRunStatus(status, false);
    EXPECT_NE(status.text.find("\r\nSave SN break point failed:8\r\n"), std::string::npos) << status.text;
    ReportTextSink text;
    rep.WriteTextReport(text);
    EXPECT_NE(text.text.find("ErrNo=0xFFFFFFCD"), std::string::npos) << text.text;
    EXPECT_NE(text.text.find("ErrMsg=Save SN break point failed\r\n"), std::string::npos) << text.text;
    for (const std::string& t : {status.text, text.text}) EXPECT_EQ(t.find("Undefined Error Message"), std::string::npos);

    std::filesystem::remove(folder);
    std::filesystem::rename(folder + ".away", folder);
    ASSERT_EQ(site.Run(66), 1);
    std::set<uint32_t> written;
    for (const auto& [socket, index] : sim.Site(0).WrittenSN()) written.insert(index);
    EXPECT_EQ(written.size(), 16u);
    EXPECT_EQ(*written.rbegin(), 16u);
}

// Another program of the folder gives out numbers 1 to 3 while this one's
// job takes 1 to 8 (it had not seen them yet): the job does not start, as
// its panel says, and none of those numbers reaches a chip; the next job
// writes the job's other numbers and the ones after, never 1 to 3.
TEST_F(SiteJobSerial, ANumberAnotherProgramGaveOutMeanwhileReachesNoChip)
{
    Configure(100, 1);
    StartSites(1);
    JobSite& site = *sites[0];
    CMultiChipSN other;
    sngen::TestBlob blob;
    blob.address = 0x200;
    ASSERT_EQ(other.LoadSNGenerator("SnPlugTest"), 1);
    ASSERT_EQ(other.SetSettingsBlob(blob.Bytes().data(), uint32_t(blob.Bytes().size())), 1);
    ASSERT_EQ(other.PrepareWindowless(""), 0);
    ASSERT_TRUE(other.SetRange(1, 100, 1));
    for (uint32_t expected = 1; expected <= 3; ++expected) {
        uint32_t index = 0;
        CSerial record;
        ASSERT_EQ(other.GetSNForSocket(index, "PSIM9999(Other)", 0, record), 0);
        EXPECT_EQ(index, expected);
    }
    ASSERT_EQ(other.SaveBreakPoint(), 1);

    ASSERT_EQ(site.Run(66), 1);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(site.host.Printed("SN Index=" + std::to_string(i) +
                                      " was given out by another program meanwhile, the job does not start"));
    EXPECT_EQ(site.job->LastJobResult(), rcode::site::kBreakPointNotSaved);
    EXPECT_TRUE(sim.Site(0).WrittenSN().empty());
    EXPECT_TRUE(sn->Outstanding().empty());
    ASSERT_EQ(site.Run(66), 1);
    std::set<uint32_t> written;
    for (const auto& [socket, index] : sim.Site(0).WrittenSN()) written.insert(index);
    EXPECT_EQ(written, (std::set<uint32_t>{4, 5, 6, 7, 8, 9, 10, 11}));
}

// A failed download gives every number back before anything is programmed.
TEST_F(SiteJobSerial, FailedDownloadGivesTheNumbersBack)
{
    Configure(100, 1);
    StartSites(1);
    JobSite& site = *sites[0];
    sim.Site(0).SetHandler(35, [](progsim::Exchange& ex) { ex.Answer(1); });   // the programmer refuses them
    EXPECT_EQ(site.Run(66), 1);
    EXPECT_TRUE(sim.Site(0).WrittenSN().empty());
    EXPECT_EQ(sn->ReuseQueue(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(sn->Outstanding().empty());
    EXPECT_EQ(site.job->LastJobResult() != 0, true);
}

// A programmer that sent its sockets' results and was then lost before its
// answer: every socket fails as lost, but only the chip the programmer
// itself failed gives its number back; the chips it passed hold theirs,
// which are never handed out again.
TEST_F(SiteJobSerial, OnlyTheProgrammersOwnFailureGivesANumberBack)
{
    Configure(100, 1);
    StartSites(1);
    JobSite& site = *sites[0];
    sim.Site(0).SetHandler(66, [](progsim::Exchange& ex) {
        ex.Results({2, 4, 2, 2, 2, 2, 2, 2});
        ex.Drop();
    });
    support::LogCapture log;
    EXPECT_EQ(site.Run(66), 1);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(site.site.sktResult[p], 4u) << p;
    EXPECT_EQ(sn->ReuseQueue(), std::vector<uint32_t>{2});
    EXPECT_TRUE(sn->Outstanding().empty());
    EXPECT_TRUE(log.Has("SN Index=2 program failed, Put it to the reused queue"));
    for (uint32_t index : {1u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        const std::string line =
            "SN Index=" + std::to_string(index) + " may be on its chip, the programmer reported no failure, Discards it";
        EXPECT_TRUE(log.Has(line)) << line;
    }
}

// Verify of scanned numbers (SNScan with UIDs, the project's own serial-number
// mode set, no server): the programmer is told, each socket gets its scanned
// number down, and Verify fails exactly the chip that does not carry it. The
// numbers are used up by the check.
TEST_F(SiteJobSerial, ScanVerifyGivesEachSocketItsScannedNumber)
{
    Configure(100, 1);
    StartSites(1);
    JobSite& site = *sites[0];
    ASSERT_EQ(site.Run(66), 1);
    ASSERT_EQ(sim.Site(0).WrittenSN().size(), 8u);
    std::vector<uint8_t> chip = sim.Site(0).Memory(4);
    chip[0x203] ^= 0x5A;
    sim.Site(0).SetMemory(4, chip);

    // The scan generator hands the same numbers out again, each after its
    // chip's UID; it finds the site by its 15-character serial number.
    Configure(100, 1, "SNScan", 1);
    for (int s = 0; s < 8; ++s) sim.Site(0).SetChipUID(s, {0x5C, uint8_t(s)});
    site.site.strSN = "PSIM0001SCANNED";
    ASSERT_TRUE(GDevMng().AddSite(2, SiteRef(&site.site, [](SITEINFO*) {})));
    struct Restore {
        JobSite& site;
        ~Restore()
        {
            GDevMng().RemoveSite(&site.site);
            GProjInfo().m_chipSN.m_mode = 0;
        }
    } restore{site};
    GProjInfo().m_chipSN.m_mode = 1;

    site.host.Clear();
    ASSERT_EQ(site.Run(67), 1);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(site.site.sktResult[p], p == 4 ? 4u : 2u) << p;
    bool told = false;
    for (const auto& [tag, value] : sim.Site(0).ControlTags()) told = told || (tag == 0x20000120 && value == 1);
    EXPECT_TRUE(told);
    EXPECT_EQ(sn->GetProgramIndex(), 9u);
    EXPECT_TRUE(sn->Outstanding().empty());
}

} // namespace
