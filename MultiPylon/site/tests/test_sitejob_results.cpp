// The evaluation of a job's per-socket results and the panel's statistics,
// on site records the tests fill: counters, serial-number and security
// commits, the consecutive-failure stop, the server's insert results, the
// statistics texts and the job record.
#include "support/SiteJobTestUtil.h"
#include "support/TempDir.h"

#include "devlink/CDevNet.h"
#include "devlink/CPylonDev.h"

#include <json/json.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace {

class SiteJobResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        site.strSN = "PSIM0003";
        site.strAlias = "Site3";
        site.strType = "ZT4700";
        site.sktCount = 8;
        site.dwCurOp = 66;
        job = std::make_unique<CSiteJob>(host, GDevMng(), GProjInfo());
        host.job = job.get();
        job->SetSite(&site);
        job->SetPorts(&ports);
        job->SetOperation(66);
        saved = {GDevMng().m_cfg.AutoEn, GDevMng().m_cfg.StopWhenErrorSequence, GDevMng().m_cfg.SysLogEnable,
                 GDevMng().m_cfg.LoopUntilClear};
        GDevMng().m_cfg.AutoEn = 0;
        GDevMng().m_cfg.SysLogEnable = 0;
        GDevMng().SetSecureCommit(&secure);
        CReporter::GetInstance().Clear();
    }
    void TearDown() override
    {
        GDevMng().m_cfg.AutoEn = saved[0];
        GDevMng().m_cfg.StopWhenErrorSequence = saved[1];
        GDevMng().m_cfg.SysLogEnable = saved[2];
        GDevMng().m_cfg.LoopUntilClear = saved[3];
        GDevMng().SetSecureCommit(nullptr);
        GProjInfo().m_drvExt.m_extJson.Empty();
        CReporter::GetInstance().Clear();
        job.reset();
    }
    // The result words as the programmer reported them in the job's
    // command: its failures are its own.
    void Words(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> active)
    {
        int i = 0;
        uint32_t failed = 0;
        for (uint32_t w : words) {
            if (w == 4) failed |= 1u << i;
            site.sktResult[i++] = w;
        }
        for (; i < 8; ++i) site.sktResult[i] = 0;
        site.SetReportedFailures(failed);
        i = 0;
        for (uint8_t a : active) site.sktActive[i++] = a;
        for (; i < 8; ++i) site.sktActive[i] = 0;
    }
    // The items the job would have kept for the first n numbered sockets.
    void StoreItems(int n)
    {
        for (int p = 0; p < n; ++p) {
            SNDataItem item;
            item.block1 = {1, 0, 0, 0};
            job->StoreSNDataItem(job->LabelOf(p, uint32_t(site.snIndex[p])), item);
        }
    }

    SITEINFO site;
    RecordingSiteHost host;
    RecordingJobPorts ports;
    RecordingSecureCommit secure;
    std::unique_ptr<CSiteJob> job;
    std::vector<int> saved;
    support::TempDir dir{"sitejobresults"};
};

TEST_F(SiteJobResults, PassFailBusyInactiveEachCountAsTheyShould)
{
    GProjInfo().m_drvExt.m_extJson = "{\"SecuritySolution\":\"vozodi\"}";
    CMultiChipSN* sn = UseTestGenerator(dir.str());
    ASSERT_TRUE(sn);
    GDevMng().m_cfg.AutoEn = 1;
    TakeNumbers(*sn, site, 4);
    Words({2, 4, 1, 0}, {1, 1, 1, 0});
    ASSERT_EQ(job->ProcessJobResults(), 0);

    EXPECT_EQ(site.passCount[0], 1u);
    EXPECT_EQ(site.failCount[0], 1u);
    const int32_t* flags = job->ResultFlags();
    EXPECT_EQ(std::vector<int32_t>(flags, flags + 8), (std::vector<int32_t>{0, 1, -1, -1, -1, -1, -1, -1}));
    // One number committed, one put back; the busy socket's number may be
    // in its chip: it is never handed out again, and nothing stays out.
    EXPECT_EQ(sn->ReuseQueue(), std::vector<uint32_t>{2});
    EXPECT_TRUE(sn->Outstanding().empty());
    EXPECT_EQ(site.snIndex[0], 1);
    EXPECT_EQ(site.snIndex[1], -1);
    EXPECT_EQ(site.snIndex[2], -1);
    std::vector<std::string> committed;
    for (const auto& r : secure.records) committed.push_back(r.id + "/" + r.socket + "/" + std::to_string(r.result));
    EXPECT_EQ(committed, (std::vector<std::string>{"PSIM0003/SKT0/0", "PSIM0003/SKT1/1"}));
    ASSERT_EQ(ports.done.size(), 1u);
    EXPECT_EQ(ports.done[0].passMask, 0x01u);
    EXPECT_EQ(ports.done[0].activeMask, 0x07u);
    ASSERT_EQ(ports.sounds.size(), 1u);
    EXPECT_EQ(ports.sounds[0].message, TMSG_PLAYSOUND);
    EXPECT_EQ(ports.sounds[0].wParam, 4u);
    EXPECT_EQ(site.dwFailSequence, 1u);

    // Verify commits nothing to the security solution and saves no break point.
    secure.records.clear();
    site.dwCurOp = 67;
    Words({2, 2}, {1, 1});
    ASSERT_EQ(job->ProcessJobResults(), 0);
    EXPECT_TRUE(secure.records.empty());
    EXPECT_EQ(site.passCount[1], 2u);
    EXPECT_EQ(ports.sounds.back().wParam, 2u);
    EXPECT_EQ(site.dwFailSequence, 0u);
}

TEST_F(SiteJobResults, ConsecutiveFailuresStopTheSite)
{
    struct Case {
        int setting;
        std::vector<bool> failed;      // per job
        std::vector<bool> toldDone;    // whether the automation link hears of it
    };
    const Case cases[] = {
        {3, {true, true, true, true, false, true}, {true, true, true, false, true, true}},
        {3, {true, true, false, true, true, true, true}, {true, true, true, true, true, true, false}},
        {0, {true, true, true, true, true}, {true, true, true, true, true}},
    };
    GDevMng().m_cfg.AutoEn = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        GDevMng().m_cfg.StopWhenErrorSequence = c.setting;
        site.dwFailSequence = 0;
        for (size_t j = 0; j < c.failed.size(); ++j) {
            SCOPED_TRACE(j);
            ports.done.clear();
            host.Clear();
            Words({2, c.failed[j] ? 4u : 2u}, {1, 1});
            job->ProcessJobResults();
            EXPECT_EQ(ports.done.size(), c.toldDone[j] ? 1u : 0u);
            EXPECT_EQ(host.Printed("Failure occurs continuously"), !c.toldDone[j]);
        }
    }
}

TEST_F(SiteJobResults, InsertResultZeroFailsTheSocketBeforeAnyCommit)
{
    CMultiChipSN* sn = UseTestGenerator(dir.str());
    ASSERT_TRUE(sn);
    ports.serverConnected = true;
    TakeNumbers(*sn, site, 2);
    StoreItems(2);
    site.snIndex[2] = -1;   // no number: nothing to wait for
    Words({2, 2, 2}, {1, 1, 1});
    ASSERT_EQ(job->OnCmdDone(1), 1);
    EXPECT_TRUE(job->IsEvaluating());
    EXPECT_EQ(ports.written,
              (std::vector<std::pair<int, std::string>>{{0, "Site3_sktidx=0_labid=1"}, {1, "Site3_sktidx=1_labid=2"}}));
    // Nothing counted or committed while the server has not answered.
    EXPECT_EQ(sn->Outstanding(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(site.passCount[0], 0u);
    EXPECT_EQ(job->PollJobResults(), 1);

    ports.insertResults[0] = "1";
    EXPECT_EQ(job->PollJobResults(), 1);
    ports.insertResults[1] = "0";
    EXPECT_EQ(job->PollJobResults(), 0);
    EXPECT_FALSE(job->IsEvaluating());
    EXPECT_EQ(site.sktResult[1], 4u);
    EXPECT_EQ(site.passCount[0], 2u);
    EXPECT_EQ(site.failCount[0], 1u);
    EXPECT_TRUE(sn->Outstanding().empty());
    // The programmer passed the chip, which holds its number: it is never
    // handed out again.
    EXPECT_TRUE(sn->ReuseQueue().empty());
    EXPECT_EQ(job->Statistics().total, 3);
    // A start while results are evaluated is refused; afterwards it goes.
}

TEST_F(SiteJobResults, InsertWaitIsBounded)
{
    CMultiChipSN* sn = UseTestGenerator(dir.str());
    ASSERT_TRUE(sn);
    ports.serverConnected = true;
    TakeNumbers(*sn, site, 1);
    StoreItems(1);
    Words({2}, {1});
    job->SetInsertWait(80);
    ASSERT_EQ(job->OnCmdDone(1), 1);
    EXPECT_EQ(job->OnStart(), -1);   // no second job while this one is evaluated
    const uint64_t t0 = GetTickCount64();
    while (job->PollJobResults() == 1) Sleep(CSiteJob::kInsertPollMs);
    EXPECT_GE(GetTickCount64() - t0, 60u);
    // No answer within the bound: the socket keeps its result.
    EXPECT_EQ(site.passCount[0], 1u);
    EXPECT_TRUE(sn->Outstanding().empty());
    EXPECT_TRUE(sn->ReuseQueue().empty());

    // A server that goes away ends the wait at once.
    TakeNumbers(*sn, site, 1);
    StoreItems(1);
    Words({2}, {1});
    job->SetInsertWait(60000);
    ASSERT_EQ(job->OnCmdDone(1), 1);
    ports.serverConnected = false;
    EXPECT_EQ(job->PollJobResults(), 0);
    EXPECT_EQ(site.passCount[0], 2u);
}

TEST_F(SiteJobResults, SocketResultsAreTakenForActiveSocketsOnly)
{
    const uint32_t words[9] = {2, 2, 2, 2, 4, 4, 4, 4, 2};
    EXPECT_EQ(job->StoreSocketResults(words, 0), -3);
    EXPECT_EQ(job->StoreSocketResults(words, 9), -3);
    Words({}, {1, 1, 1, 1});
    EXPECT_EQ(job->StoreSocketResults(words, 8), 0);
    EXPECT_EQ(std::vector<uint32_t>(site.sktResult, site.sktResult + 8),
              (std::vector<uint32_t>{2, 2, 2, 2, 0, 0, 0, 0}));
}

// The remote job's start sets the site's operation on the job's thread while
// the panel keeps reading it on the GUI thread to colour its indicators: the
// insertion check's swapped colours follow the remote operation. The race
// itself is seen only by the thread sanitizer (MP_SANITIZE=thread): a plain
// build checks the colours and nothing of how the word is read and written.
TEST_F(SiteJobResults, TheColourSwapFollowsTheOperationARemoteJobStarts)
{
    struct Restore {
        int swap = GDevMng().m_cfg.InsertionCheckShowPassWhenICOut;
        ~Restore() { GDevMng().m_cfg.InsertionCheckShowPassWhenICOut = swap; }
    } restore;
    GDevMng().m_cfg.InsertionCheckShowPassWhenICOut = 1;
    for (const auto& [operation, swapped] : {std::pair{57u, true}, std::pair{66u, false}}) {
        SCOPED_TRACE(operation);
        std::atomic<bool> started{false};
        std::thread remote([&] {
            EXPECT_EQ(job->PrepareServerJob(operation), 0);
            started = true;
        });
        while (!started) job->ColourSwap();
        remote.join();
        EXPECT_EQ(job->ColourSwap(), swapped);
    }
}

// A job of a panel freed under it may still end on the site while the next
// panel's poll reports a failed exchange there: both write the site's socket
// words on their own threads while the GUI thread reads them. Every word is
// one writer's whole. Only the thread sanitizer (MP_SANITIZE=thread) can
// fail this test: an aligned word is never seen torn on x86-64, so a plain
// build passes it with or without the whole reads and writes.
TEST_F(SiteJobResults, TwoPanelsOfOneSiteWriteItsSocketWordsWhole)
{
    RecordingSiteHost nextHost;
    CSiteJob next(nextHost, GDevMng(), GProjInfo());
    next.SetSite(&site);
    next.SetPorts(&ports);
    Words({}, {1, 1, 1, 1, 1, 1, 1, 1});
    const uint32_t none[8] = {}, failed[8] = {4, 4, 4, 4, 4, 4, 4, 4};
    std::atomic<int> done{0};
    auto writer = [&](CSiteJob& j, const uint32_t* words) {
        for (int i = 0; i < 200; ++i) EXPECT_EQ(j.StoreSocketResults(words, 8), 0);
        ++done;
    };
    std::thread ending(writer, std::ref(*job), none), polling(writer, std::ref(next), failed);
    bool whole = true;
    do {
        uint32_t words[kMaxSiteSockets];
        site.CopySktResults(words);
        for (uint32_t w : words) whole = whole && (w == 0 || w == 4);
    } while (done.load() < 2);
    ending.join();
    polling.join();
    EXPECT_TRUE(whole);
}

TEST_F(SiteJobResults, StatisticsTexts)
{
    site.dwCurOp = 57;
    EXPECT_EQ(job->UpdateStatistics(), -3);
    site.dwCurOp = 67;
    ASSERT_EQ(job->UpdateStatistics(), 0);
    EXPECT_EQ(job->Statistics().yield, "0.00%");
    EXPECT_EQ(job->Statistics().failRate, "0.00%");
    site.dwCurOp = 66;
    site.passCount[0] = 7;
    site.failCount[0] = 1;
    site.opTime[0] = OpDuration{1, 2, 3, 400};
    ASSERT_EQ(job->UpdateStatistics(), 0);
    EXPECT_EQ(job->Statistics().total, 8);
    EXPECT_EQ(job->Statistics().yield, "87.50%");
    EXPECT_EQ(job->Statistics().failRate, "12.50%");
    EXPECT_EQ(job->Statistics().time, "1:02:03");
    ASSERT_EQ(job->ResetCounter(), 0);
    EXPECT_EQ(site.passCount[0], 0u);
    EXPECT_EQ(job->Statistics().total, 0);
}

TEST_F(SiteJobResults, JobRecordNumbersSocketsAsThePanelSeesThem)
{
    GDevMng().m_cfg.SysLogEnable = 1;
    // The remote VID text is taken only while the system-event log is on.
    GProjInfo().SetSettings(&GDevMng().m_cfg);
    CDevNet link;
    link.m_pSite = &site;
    site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the test owns the link
    for (int i = 0; i < 8; ++i) {
        link.m_mapSktChip[i].socketNumber = i + 1;
        link.m_mapSktChip[i].uid = "AB";
    }
    Words({1, 2, 4}, {1, 1, 1});
    struct Case {
        uint8_t sockets;
        bool swap;
        int firstSkt;
    };
    for (const Case c : {Case{8, true, 5}, Case{1, true, 1}, Case{8, false, 1}}) {
        SCOPED_TRACE(c.firstSkt);
        site.sktCount = c.sockets;
        CString vid;
        vid.Format("{\"DevSN\":\"PSIM0003\",\"VIDInfo\":[{\"SKT\":%d,\"VID\":\"V-A\"}],\"Swap\":%s}", c.firstSkt,
                   c.swap ? "true" : "false");
        ASSERT_EQ(GProjInfo().SetChipVIDInfo(vid), 0);
        CString text;
        job->BuildCmdEventJson(66, text, true, job->ResultFlags());
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(text.str(), root)) << text.GetString();
        EXPECT_EQ(root["SKTInfo"][0]["Skt"].asInt(), c.firstSkt);
        EXPECT_EQ(root["SKTInfo"][0]["ICVID"].asString(), "V-A");
        // Keys of the record in byte order.
        const std::string t = text.str();
        size_t at = 0;
        for (const char* key : {"\"AdapterEn\"", "\"CmdExecID\"", "\"Command\"", "\"ProjectID\"", "\"SKTInfo\"",
                                "\"SNCID\"", "\"SiteSN\""}) {
            const size_t p = t.find(key);
            ASSERT_NE(p, std::string::npos) << key;
            EXPECT_GE(p, at) << key;
            at = p;
        }
    }
    // An evaluation starts every socket without result: the busy socket reads "FAIL".
    site.sktCount = 8;
    ASSERT_EQ(job->ProcessJobResults(), 0);
    std::string record;
    for (const auto& p : host.prints)
        if (p.text.rfind("EventName CMDDONE, OutJson=", 0) == 0) record = p.text.substr(27);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(record, root)) << record;
    ASSERT_EQ(root["SKTInfo"].size(), 3u);
    EXPECT_EQ(root["SKTInfo"][0]["Result"].asString(), "FAIL");
    EXPECT_EQ(root["SKTInfo"][1]["Result"].asString(), "PASS");
    EXPECT_EQ(root["SKTInfo"][2]["Result"].asString(), "FAIL");
    EXPECT_EQ(root["AdapterEn"].asString(), "0x07");
    link.m_pSite = nullptr;
    site.SetLink(nullptr);
    GProjInfo().SetSettings(nullptr);
}

} // namespace
