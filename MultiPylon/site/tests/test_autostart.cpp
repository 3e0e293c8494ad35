// Automatic starts of a site panel without windows: the programmer's chip
// status (command 16), TestLoop, the automation link's ready sockets, chip
// detection; the panel's sound worker; and the adapter-counter check of the
// operation window.
#include "support/SiteJobTestUtil.h"

#include "automation/AutomaticFactory.h"
#include "devlink/ISoundPlayer.h"
#include "site/CAdapterNotify.h"
#include "site/CSiteSound.h"
#include "site/RecordSitesInfo.h"
#include "common/CSysLog.h"
#include "common/platform/WaitScale.h"
#include "support/TempDir.h"
#include "stubs/FakeAutomatic.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Runs panel jobs against a simulated programmer. The demo project folder is made once per suite
// and loaded again for each test. Each test starts a new simulator and opens one JobSite for each
// of its sites. The device manager and project options are shared by the process, so TearDown
// resets what tests change there.
class AutoStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_project = new DemoProjectFolder("autostart"); }
    static void TearDownTestSuite()
    {
        // A derived suite uses the same static pointer. That works because suites run one after
        // another and each deletes its own folder before the next makes one.
        delete s_project;
        s_project = nullptr;
    }
    // Asked in SetUp, after construction, so a derived fixture can raise the number.
    virtual int Sites() const { return 1; }
    void SetUp() override
    {
        ASSERT_TRUE(s_project);
        s_project->Load();
        ASSERT_TRUE(s_project->Ok());
        // Copied before the first change, so that tests may alter m_cfg freely and TearDown can
        // put it back.
        saved = GDevMng().m_cfg;
        GDevMng().m_cfg.AutoEn = 0;
        progsim::SimConfig cfg = progsim::SimConfig::SmallChips(Sites());
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        for (int i = 0; i < Sites(); ++i) {
            sites.push_back(std::make_unique<JobSite>());
            ASSERT_EQ(sites.back()->Open(sim.Site(size_t(i))), 0);
        }
        s = sites.front().get();
        // Drops what opening the site has posted, so that the tests see only messages they caused.
        s->host.Clear();
    }
    void TearDown() override
    {
        // The sites hold links to the simulator's sites, so they go before it stops. The pointer s
        // is not valid after this.
        sites.clear();
        sim.Stop();
        GDevMng().m_cfg = saved;
        // A test may leave the pass at 0, which would hold up the jobs of the next test.
        GDevMng().SetAdpNotifyPass(1, 0);
        GDevMng().SetAutomationPort(AutomationPort());
        GDevMng().SetAutomatic(nullptr);
        GProjInfo().m_options.m_flags = 0;
    }
    // The window messages posted so far, in order.
    std::vector<RecordingSiteHost::Posted> Posted(UINT message)
    {
        std::vector<RecordingSiteHost::Posted> out;
        RecordingSiteHost::Posted p{};
        while (s->host.WaitPosted(message, &p, 0)) out.push_back(p);
        return out;
    }

    static DemoProjectFolder* s_project;
    CMultiCfg saved;
    support::LogCapture log;
    progsim::Simulator sim;
    // Declared after sim, so that the sites are also destroyed before it.
    std::vector<std::unique_ptr<JobSite>> sites;
    JobSite* s = nullptr;
};
DemoProjectFolder* AutoStart::s_project = nullptr;

TEST_F(AutoStart, TheProgrammersChipStatusStartsAJob)
{
    // One word is answered per poll, in this order: all chips out, a start due, all chips ready.
    sim.Site(0).SetChipStatusWords({0x10000, 0x1100, 0x100000});
    // All chips out: nothing to start, the one-socket display shows no chip.
    EXPECT_EQ(s->job->AutoPoll(), 0);
    EXPECT_TRUE(log.Has("All ic is out", 1));
    // 2 stands for no chip and 1, at the end of this test, for ready.
    EXPECT_EQ(s->job->ChipState(), 2);
    RecordingSiteHost::Posted p{};
    // No waiting time is needed: AutoPoll runs on this thread and has posted the message by the
    // time it returns.
    ASSERT_TRUE(s->host.WaitPosted(TMSG_SITEICSTATE, &p, 0));
    EXPECT_EQ(p.wParam, CSiteJob::kICStateNoChip);

    // A start is due: the panel's Start is pressed for it.
    EXPECT_EQ(s->job->AutoPoll(), rcode::site::kAutoStart);
    ASSERT_TRUE(s->host.WaitPosted(TMSG_SITEICSTATE, &p, 0));
    EXPECT_EQ(p.wParam, CSiteJob::kICStateWaiting);
    // The poll does not run the job itself. It posts the command of the Start button, so an
    // automatic start takes the same way as an operator's.
    ASSERT_TRUE(s->host.WaitPosted(WM_COMMAND, &p, 0));
    EXPECT_EQ(p.wParam, WPARAM(IDC_SITE_START));
    EXPECT_TRUE(s->host.Printed("Start doing command automatically"));

    // All chips ready, no start due.
    EXPECT_EQ(s->job->AutoPoll(), 0);
    EXPECT_TRUE(log.Has("All ic is ready", 1));
    EXPECT_EQ(s->job->ChipState(), 1);
}

// The job's worker and the automatic poll ask the same programmer and write
// the same socket words: a poll while a job runs asks nothing, and polls
// ask again once the job has ended.
TEST_F(AutoStart, APollWhileAJobRunsAsksNothing)
{
    sim.Site(0).SetChipStatusWords({0x10000, 0x1100, 0x100000});
    // The job waits at the adapter notification until it is let go.
    GDevMng().SetAdpNotifyPass(0, 0);
    // OnStart returns while the job goes on by itself. Held at the notification, it is certain to
    // be still running when the poll below is made.
    ASSERT_EQ(s->job->OnStart(), rcode::kOk);
    support::WaitUntil([&] { return s->host.Printed("Please Close The Adapter Notification Dialog First"); });
    ASSERT_TRUE(s->host.Printed("Please Close The Adapter Notification Dialog First"));
    // The held job sends nothing, so a command recorded from here on could only come from the
    // poll.
    sim.Site(0).ClearRecords();
    EXPECT_EQ(s->job->AutoPoll(), 0);
    EXPECT_TRUE(sim.Site(0).Commands().empty());

    GDevMng().SetAdpNotifyPass(1, 0);
    ASSERT_TRUE(s->host.WaitPosted(TMSG_SITECMDDONE, nullptr));
    // The done message alone is not enough. The next poll must come after the controls are enabled
    // again, or it could still meet the running job and ask nothing.
    support::WaitUntil([&] { return s->host.LastEnable() == 1; });
    sim.Site(0).ClearRecords();
    s->job->AutoPoll();
    EXPECT_FALSE(sim.Site(0).Commands().empty());
}

TEST_F(AutoStart, AStatusPollThatFailsEndsThePolling)
{
    // A refusal by the programmer gives 0 and a later poll may ask again. An answer too short for
    // a status word, here two bytes, is a failure.
    struct Case {
        const char* what;
        std::function<void(progsim::Exchange&)> answer;
        int result;
    } cases[] = {
        {"a refusal", [](progsim::Exchange& ex) { ex.Answer(3); }, 0},
        {"a short word", [](progsim::Exchange& ex) { ex.Answer(0, {}, {1, 2}); }, rcode::kOperationFailed},
    };
    for (const Case& c : cases) {
        sim.Site(0).SetHandler(16, c.answer);
        EXPECT_EQ(s->job->AutoPoll(), c.result) << c.what;
    }
    // No project on the site: nothing is asked.
    sim.Site(0).ClearRecords();
    s->site.dwProjDownloaded = 0;
    EXPECT_EQ(s->job->AutoPoll(), 0);
    EXPECT_TRUE(sim.Site(0).Commands().empty());
    // Set back so that the failure below comes from the lost link, not from the missing project.
    s->site.dwProjDownloaded = 1;
    // A link gone: -38.
    s->link.Disconnect();
    EXPECT_EQ(s->job->AutoPoll(), rcode::kOperationFailed);
}

// The TestLoop fields while the automatic worker polls them: the window
// reads them through the job (as the TestLoop dialog does) while a job runs,
// a failed job switches TestLoop off when it is to stop on failures, and a
// statistics reset clears them.
TEST_F(AutoStart, TestLoopFieldsAreSharedWithTheWorkerThatPollsThem)
{
    // Copies the six fields inside EditTestLoop. Reading site.testLoop directly would bypass the
    // job while its worker uses the same words.
    auto fields = [this] {
        std::vector<uint32_t> f;
        s->job->EditTestLoop([&f](uint32_t* loop) { f.assign(loop, loop + 6); });
        return f;
    };
    // An interval of an hour: the worker polls the fields but starts nothing.
    s->job->EditTestLoop([](uint32_t* loop) {
        // In order: on, stop on failure, interval in seconds, limit of starts and starts done. The
        // tests here leave the last field at 0.
        const uint32_t on[6] = {1, 0, 3600, 5, 0, 0};
        std::copy(on, on + 6, loop);
    });
    sim.Site(0).ClearRecords();
    s->job->EnableAutoWorker(1);
    s->job->TriggerAutoStart();
    // Waits in steps of a millisecond for the first poll, with a bound that grows on slow
    // machines. The cases below mean something only while the worker is polling.
    for (int i = 0; i < 1000 * kWaitScale && sim.Site(0).Commands().empty(); ++i) Sleep(1);
    ASSERT_FALSE(sim.Site(0).Commands().empty()) << "the worker polls";

    // A good job leaves TestLoop on, a failed one does too when stopping is off, and a failed one
    // with stopping on switches it off. That last case must stay last, because the loop sets only
    // the stop field and does not switch TestLoop on again.
    const struct {
        uint32_t stop;
        uint8_t answer;   // of the job's command
        uint32_t enabled;
    } cases[] = {{1, 0, 1}, {0, 5, 1}, {1, 5, 0}};
    for (const auto& c : cases) {
        // Gives each case its own number in a failure message: 10, 5 and 15.
        SCOPED_TRACE(int(c.stop) * 10 + c.answer);
        s->job->EditTestLoop([&c](uint32_t* loop) { loop[1] = c.stop; });
        if (c.answer) sim.Site(0).SetHandler(66, [&c](progsim::Exchange& ex) { ex.Answer(c.answer); });
        else sim.Site(0).SetHandler(66, nullptr);
        std::atomic<bool> ended{false};
        // Reads without a pause while the job runs, so that an access outside the lock has a good
        // chance to show, above all under a thread checker.
        std::thread window([&] {
            while (!ended.load()) {
                fields();
                std::this_thread::yield();
            }
        });
        const int done = s->Run(66);
        // The thread is ended and joined before the first assertion. An assertion that returned
        // with it still joinable would end the whole process.
        ended = true;
        window.join();
        ASSERT_NE(done, -1);
        EXPECT_EQ(fields()[0], c.enabled);
    }
    // Called with the worker still active, so the reset, too, has to share the fields with it.
    s->site.ClearStatistics();
    EXPECT_EQ(fields(), std::vector<uint32_t>(6, 0));
    s->job->StopAutoWorker();
    // The last case's handler refers to the local case table, so it is taken out before the table
    // goes.
    sim.Site(0).SetHandler(66, nullptr);
}

TEST_F(AutoStart, TestLoopStartsAtItsIntervalUpToItsLimitThenSwitchesOff)
{
    std::atomic<uint64_t> now{100000};
    // Time in milliseconds moves only when the test sets it, so the interval's edges can be hit
    // exactly.
    s->job->SetTickSource([&now] { return now.load(); });
    // Interval 3 s, limit 2, none done yet.
    uint32_t loop[6] = {1, 0, 3, 2, 0, 0};
    std::copy(loop, loop + 6, s->site.testLoop);
    // Switched off again at once, so that only the polls below are made. The steps count from
    // 100000, the clock's value at this point.
    s->job->EnableAutoWorker(1);
    s->job->EnableAutoWorker(0);

    // 3 s are 3000 ms: at 2999 nothing happens, at 3000 the first start comes. The next is due
    // 3000 ms after that, so 5999 is too early and 6000 starts the second. At 9000 the limit of 2
    // has been reached.
    struct Step {
        uint64_t at;
        int result;
        uint32_t done;
    } steps[] = {{1000, 0, 0}, {2999, 0, 0}, {3000, rcode::site::kAutoStart, 1}, {5999, 0, 1},
                 {6000, rcode::site::kAutoStart, 2}, {9000, 0, 2}};
    for (const Step& st : steps) {
        now = 100000 + st.at;
        EXPECT_EQ(s->job->AutoPoll(), st.result) << st.at;
        EXPECT_EQ(s->site.testLoop[4], st.done) << st.at;
    }
    EXPECT_TRUE(log.Has("TestLoop enable, Counter=1/2", 1));
    EXPECT_TRUE(log.Has("TestLoop enable, Counter=2/2", 1));
    EXPECT_EQ(s->site.testLoop[0], 0u);   // off at its limit
    // Many intervals later there is still no start: the limit switched TestLoop off and did not
    // just skip one turn.
    now = 200000;
    EXPECT_EQ(s->job->AutoPoll(), 0);
}

TEST_F(AutoStart, TheAutomationLinksReadySocketsStartAJob)
{
    CMultiCfg& cfg = GDevMng().m_cfg;
    cfg.AutoEn = 1;
    // Ties the site, by its alias, to the name "A" on the automation side.
    cfg.SiteMap = {{s->site.strAlias, "A"}};
    GDevMng().SetAutomationPort(MakeAutomationPort());
    auto link = std::make_shared<stubs::FakeAutomatic>();
    link->m_name = "HandlerLink";
    link->m_version[0] = 1;   // 1.1: the status path
    link->m_version[1] = 1;
    GDevMng().SetAutomatic(link);

    // Not ready yet.
    EXPECT_EQ(s->job->AutoPoll(), 0);
    // Ready with sockets 1 and 3: the mask goes to the site, then Start.
    link->readyByte = 1;
    // 0x05 has bits 0 and 2 set, and bit 0 is socket 1.
    link->chipStatus = 0x05;
    EXPECT_EQ(s->job->AutoPoll(), rcode::site::kAutoStart);
    EXPECT_TRUE(log.Has("Automatic: Find " + s->site.strAlias.str() + " Ready", 1));
    EXPECT_EQ(s->site.dwAdpEnMask, 0x05u);
    RecordingSiteHost::Posted p{};
    ASSERT_TRUE(s->host.WaitPosted(WM_COMMAND, &p, 0));
    // The programmer was not asked for its chip status in automatic mode.
    for (const auto& m : sim.Site(0).Commands()) EXPECT_NE(m.cmd, 16u);
    // A link error ends the polling.
    link->readyResult = -9;
    // The link's own -9 is not passed on. The caller gets the same code as for a lost programmer.
    EXPECT_EQ(s->job->AutoPoll(), rcode::kOperationFailed);
}

TEST_F(AutoStart, ChipDetectionIsStartedOnlyWhenTheProjectAsksForIt)
{
    // The command the detection is for. It comes back below as the value sent with the control
    // tag.
    s->job->SetOperation(66);
    EXPECT_EQ(s->job->StartICDetect(), 0);
    // Without the project's flag the call still returns 0, so only the programmer's record shows
    // that nothing was sent.
    EXPECT_TRUE(sim.Site(0).ControlTags().empty());
    GProjInfo().m_options.m_flags = 4;
    EXPECT_EQ(s->job->StartICDetect(), 0);
    EXPECT_EQ(sim.Site(0).ControlTags(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x20000004, 66}}));
    EXPECT_EQ(s->job->ChipState(), 2);
}

// ---- The sound worker

class FakeSoundPlayer : public ISoundPlayer {
public:
    // Stands in for the real player and notes each call as text. A path with "missing" in it fails
    // and leaves id as it was. An id of 0 opens a new device, while any other id is played again.
    // The sound worker and the test thread both come here, hence the lock.
    int Play(uint32_t& id, const CString& path, Notify n) override
    {
        std::lock_guard<std::mutex> l(mx);
        if (path.str().find("missing") != std::string::npos) {
            calls.push_back("fail " + path.str());
            return 275;   // the file cannot be opened
        }
        if (id == 0) id = ++lastId;
        // Stored before the call is noted, so a test that has waited for the call can use it to
        // act as the player.
        notify = std::move(n);
        calls.push_back("play " + path.str() + " " + std::to_string(id));
        return 0;
    }
    int Seek(uint32_t id) override
    {
        std::lock_guard<std::mutex> l(mx);
        calls.push_back("seek " + std::to_string(id));
        return 0;
    }
    int Close(uint32_t& id) override
    {
        std::lock_guard<std::mutex> l(mx);
        // Closing an id of 0 is not noted, so the expected lists hold only devices that were open.
        if (id) calls.push_back("close " + std::to_string(id));
        // With the id back at 0, the next Play opens a new device.
        id = 0;
        return 0;
    }
    // Returns a copy taken under the lock, since the worker may add a call at any time.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> l(mx);
        return calls;
    }
    bool WaitCalls(size_t n)
    {
        // Gives up after about five seconds (500 times 10 ms), so a lost call fails the test
        // instead of hanging it.
        for (int i = 0; i < 500; ++i) {
            if (Calls().size() >= n) return true;
            Sleep(10);
        }
        return false;
    }
    std::mutex mx;
    std::vector<std::string> calls;
    uint32_t lastId = 0;
    Notify notify;
};

TEST(SiteSound, TheFailSoundRepeatsUntilTheNextStartThePassSoundPlaysOnce)
{
    CMultiCfg saved = GDevMng().m_cfg;
    auto player = std::make_shared<FakeSoundPlayer>();
    GDevMng().SetSoundPlayer(player);
    GDevMng().m_cfg.SoundEn = 1;
    GDevMng().m_cfg.LoopUntilClear = 1;
    GDevMng().m_cfg.SoundErr = "/s/error.wav";
    GDevMng().m_cfg.SoundPass = "/s/pass.wav";
    std::vector<std::pair<uint32_t, uint32_t>> notified;
    std::mutex nmx;
    {
        // Lives in a scope of its own: what the object still does at its end is then in the list
        // of calls compared after it.
        CSiteSound sound(GDevMng(), [&](uint32_t code, uint32_t id) {
            std::lock_guard<std::mutex> l(nmx);
            notified.emplace_back(code, id);
        });
        ASSERT_TRUE(sound.Start());
        EXPECT_EQ(sound.RepeatMode(), CSiteSound::kRepeatUntilClear);
        // As first value, 4 asks for the fail sound and 2, further down, for the pass sound.
        ASSERT_TRUE(sound.Post(TMSG_PLAYSOUND, 4, 8));
        ASSERT_TRUE(player->WaitCalls(1));
        EXPECT_EQ(sound.FailDevice(), 1u);
        // The player reaches the panel through the worker's notify.
        player->notify(ISoundPlayer::kNotifySuccessful, 1);
        // The player's notify only reaches the panel's function. The replay comes from
        // OnMciNotify, which the test calls itself below.
        EXPECT_EQ(notified.size(), 1u);
        // Each successful end of the fail sound plays it again from its start.
        sound.OnMciNotify(ISoundPlayer::kNotifySuccessful, 1);
        // One play before, then a seek and a play on the same device, 1.
        ASSERT_TRUE(player->WaitCalls(3));
        sound.OnMciNotify(ISoundPlayer::kNotifyAborted, 1);   // not after an abort
        sound.Post(TMSG_STOPSOUND, 0, 0);                      // the next Start
        // The fourth call is the close of device 1. Had the abort caused a replay, a seek would
        // stand in its place in the list below.
        ASSERT_TRUE(player->WaitCalls(4));
        EXPECT_EQ(sound.FailDevice(), 0u);
        // A pass sound plays once, whatever its end says.
        sound.Post(TMSG_PLAYSOUND, 2, 8);
        ASSERT_TRUE(player->WaitCalls(5));
        sound.OnMciNotify(ISoundPlayer::kNotifySuccessful, 2);
        // Nothing is expected, so there is nothing to wait for. The pause gives a wrong repeat
        // time to show up.
        Sleep(50);
    }
    EXPECT_EQ(player->Calls(), (std::vector<std::string>{"play /s/error.wav 1", "seek 1", "play /s/error.wav 1",
                                                          "close 1", "play /s/pass.wav 2", "close 2"}));
    GDevMng().SetSoundPlayer(nullptr);
    GDevMng().m_cfg = saved;
}

TEST(SiteSound, NoSoundWorkerWithoutSoundAndAMissingFileIsLogged)
{
    CMultiCfg saved = GDevMng().m_cfg;
    auto player = std::make_shared<FakeSoundPlayer>();
    GDevMng().SetSoundPlayer(player);
    support::LogCapture log;
    {
        GDevMng().m_cfg.SoundEn = 0;
        CSiteSound off(GDevMng(), nullptr);
        EXPECT_FALSE(off.Start());
        // With no worker running there is nobody to take the message, and Post says so.
        EXPECT_FALSE(off.Post(TMSG_PLAYSOUND, 4, 0));
        GDevMng().m_cfg.SoundEn = 1;
        GDevMng().m_cfg.SoundErr = "/s/missing.wav";
        CSiteSound on(GDevMng(), nullptr);
        ASSERT_TRUE(on.Start());
        on.Post(TMSG_PLAYSOUND, 4, 0);
        on.Post(TMSG_PLAYSOUND, 4, 0);
        // Both attempts must have been made before the log is counted, or a single line would
        // prove nothing.
        ASSERT_TRUE(player->WaitCalls(2));
        on.Stop();
        // The failed Play gave no device number, so there is none to close.
        EXPECT_EQ(on.FailDevice(), 0u);
    }
    // Told once, however often it fails.
    EXPECT_EQ(log.Count("Play sound /s/missing.wav failed, ErrCode=275"), 1u);
    EXPECT_TRUE(log.Has("Play sound /s/missing.wav failed, ErrCode=275", 2));
    GDevMng().SetSoundPlayer(nullptr);
    GDevMng().m_cfg = saved;
}

// ---- The adapter-counter check

SITEINFO* AdapterSite(SITEINFO& site, const char* sn, std::initializer_list<std::pair<uint32_t, uint32_t>> counters)
{
    site.strSN = sn;
    site.strAlias = std::string(sn) + "A";
    // Fills the sockets from index 0 on. Fail count and serial follow from the index: the second
    // pair gets fail count 1 and serial 0xAB01.
    uint32_t i = 0;
    for (auto [current, limit] : counters) {
        site.adapters[i].current = current;
        site.adapters[i].limit = limit;
        site.adapters[i].failCount = i;
        site.adapters[i].serial = 0xAB00 + i;
        ++i;
    }
    site.dwAdpRecCount = i;
    // Returns the caller's own object, so it can be used in the call's place but lives only as
    // long as the caller keeps it.
    return &site;
}

TEST(AdapterNotify, ThresholdsPickTheAdaptersAtOrOverThem)
{
    // The percentage threshold is limit * percent / 100, and a counter equal to it is reported.
    // With a limit of 100,000,000 the product is 7,000,000,000. Cut to 32 bits it would be
    // 2,705,032,704 and give a threshold of 27,050,327, so 69,999,999 would be reported wrongly. A
    // limit of 0 gives threshold 0, which even a counter of 0 reaches. The threshold is compared
    // only in reported cases.
    struct Case {
        const char* what;
        int absEn;
        uint32_t absValue, percent;
        uint32_t current, limit;
        bool reported;
        uint64_t threshold;
    } cases[] = {
        {"70 % of 1000: 700 reported", 0, 40000, 70, 700, 1000, true, 700},
        {"70 % of 1000: 699 not", 0, 40000, 70, 699, 1000, false, 700},
        {"absolute, whatever the limit", 1, 40000, 70, 40000, 10, true, 40000},
        {"absolute, below", 1, 40000, 70, 39999, 1000000, false, 40000},
        {"no counter: never", 0, 40000, 70, 0xFFFFFFFF, 0xFFFFFFFF, false, 0},
        {"limit 0: always", 0, 40000, 70, 0, 0, true, 0},
        {"70 % of 100,000,000 needs 64 bits", 0, 40000, 70, 69999999, 100000000, false, 70000000},
        {"70 % of 100,000,000 reached", 0, 40000, 70, 70000000, 100000000, true, 70000000},
    };
    for (const Case& c : cases) {
        CAdapterNotify::Settings settings;
        settings.absEn = c.absEn;
        settings.absValue = c.absValue;
        settings.percentValue = c.percent;
        SITEINFO site;
        AdapterSite(site, "S1", {{c.current, c.limit}});
        Json::Value root;
        int found = 0;
        // The call returns 0 whether or not an adapter was found. Only found tells the two apart.
        EXPECT_EQ(CAdapterNotify::BuildAdapterNotifyJson(site, settings, root, found), 0);
        EXPECT_EQ(found, c.reported ? 1 : 0) << c.what;
        if (!c.reported) continue;
        const Json::Value& a = root["AdapterInfo"][0]["Adapters"][0];
        EXPECT_EQ(a["MaxNotify"].asUInt64(), c.threshold) << c.what;
        EXPECT_EQ(a["SKT"].asInt(), 1);
        EXPECT_EQ(a["ADPSN"].asString(), "000000000000AB00");
    }
}

TEST(AdapterNotify, OnceOneSiteHadSomethingEveryLaterSiteIsListed)
{
    CAdapterNotify::Settings settings;
    SITEINFO quiet0, loud, quiet1;
    AdapterSite(quiet0, "S0", {{1, 1000}});
    AdapterSite(loud, "S1", {{1, 1000}, {800, 1000}});
    AdapterSite(quiet1, "S2", {{1, 1000}});
    Json::Value root;
    int found = 0;
    // All three calls share root and found. The count left by S1 makes S2 appear, while S0 came
    // before anything was found and stays out.
    for (SITEINFO* site : {&quiet0, &loud, &quiet1}) CAdapterNotify::BuildAdapterNotifyJson(*site, settings, root, found);
    const Json::Value& info = root["AdapterInfo"];
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0]["SiteSN"].asString(), "S1");
    EXPECT_EQ(info[0]["Adapters"].size(), 1u);
    // Sockets are counted from 1 in the text: index 1 is SKT 2.
    EXPECT_EQ(info[0]["Adapters"][0]["SKT"].asInt(), 2);
    EXPECT_EQ(info[1]["SiteSN"].asString(), "S2");
    EXPECT_FALSE(info[1].isMember("Adapters"));
}

class AdapterCheck : public AutoStart {
protected:
    int Sites() const override { return 2; }
    void SetUp() override
    {
        AutoStart::SetUp();
        // A failed assertion in the base SetUp only leaves that function. Without this check the
        // code below would index sites that may not exist.
        if (HasFatalFailure()) return;
        // The JobSite owns its site record, so the reference handed to the manager has a deleter
        // that does nothing.
        for (int i = 0; i < 2; ++i) GDevMng().AddSite(DEVLIST_CONNECTED, SiteRef(&sites[size_t(i)]->site, [](SITEINFO*) {}));
        CMultiCfg& cfg = GDevMng().m_cfg;
        cfg.NotifyEn = 1;
        cfg.AbsEn = 0;
        cfg.PercentValue = 70;
        cfg.OEMName = "Belmoric";
        progsim::SimAdapter worn;
        worn.serial = 0xAB;
        // Exactly 70 % of 1000, so this adapter is just at the threshold.
        worn.current = 700;
        worn.limit = 1000;
        sim.Site(0).SetAdapter(2, worn);
    }
    void TearDown() override
    {
        // The manager's references do not keep the records alive. They must go before the base
        // TearDown destroys the sites.
        for (auto& site : sites) GDevMng().RemoveSite(&site->site);
        AutoStart::TearDown();
    }
};

TEST_F(AdapterCheck, TheWornAdapterIsShownAndJobsWaitUntilItIsConfirmed)
{
    CAdapterNotify check(GDevMng(), GDevMng());
    std::atomic<int> shown{0};
    std::atomic<bool> release{false};
    std::string json;
    // The check does not return while the notification is shown, so it runs on its own thread and
    // the test can look at the state meanwhile.
    std::thread worker([&] {
        check.CheckAdapterCounters([&](const std::string& text) {
            // Written before shown is raised, and read by the test only after the join, so it
            // needs no lock.
            json = text;
            ++shown;
            while (!release.load()) Sleep(10);
        });
    });
    support::WaitUntil([&] { return shown.load() != 0; });
    ASSERT_EQ(shown.load(), 1);
    // The pass is 0 for as long as the notification is open. Jobs look at it before they turn to
    // the programmer.
    EXPECT_EQ(GDevMng().GetAdpNotifyPass(), 0u);
    // A job started now waits for the confirmation before it reaches the programmer.
    sim.Site(1).ClearRecords();
    ASSERT_EQ(s->job->OnStart(), 0);
    // Time enough for a job that did not wait to send its command, 66.
    Sleep(600);
    for (const auto& m : sim.Site(0).Commands()) EXPECT_NE(m.cmd, 66u);
    release = true;
    worker.join();
    // Set back once the show function has returned. The waiting job then goes on, which the done
    // message below confirms.
    EXPECT_EQ(GDevMng().GetAdpNotifyPass(), 1u);
    RecordingSiteHost::Posted done{};
    ASSERT_TRUE(s->host.WaitPosted(TMSG_SITECMDDONE, &done));
    EXPECT_TRUE(log.Has(">>>>>>>>>>>Showing Adapter Counter Notification", 1));
    EXPECT_TRUE(log.Has(">>>>>>>>>>>Adapter Counter Notification is comfirmed", 1));

    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(json, root));
    // The second site has no worn adapter but is listed all the same, because the first had one.
    ASSERT_EQ(root["AdapterInfo"].size(), 2u);
    const Json::Value& a = root["AdapterInfo"][0]["Adapters"];
    ASSERT_EQ(a.size(), 1u);
    // Simulator index 2 is socket 3.
    EXPECT_EQ(a[0]["SKT"].asInt(), 3);
    EXPECT_EQ(a[0]["ADPSN"].asString(), "00000000000000AB");
    EXPECT_EQ(a[0]["CurrentCnt"].asUInt(), 700u);
    EXPECT_FALSE(root["AdapterInfo"][1].isMember("Adapters"));
}

TEST_F(AdapterCheck, OtherBrandsAndNotifyOffShowNothing)
{
    int shown = 0;
    auto show = [&shown](const std::string&) { ++shown; };
    CAdapterNotify check(GDevMng(), GDevMng());
    GDevMng().m_cfg.OEMName = "Tamsword";
    EXPECT_EQ(check.CheckAdapterCounters(show), 0);
    EXPECT_EQ(shown, 0);
    // For another brand the adapters are still read and the text is built; only the notification
    // is left out. The pass stays at 1, so no job waits.
    EXPECT_NE(check.LastJson().find("\"SKT\" : 3"), std::string::npos);
    EXPECT_EQ(GDevMng().GetAdpNotifyPass(), 1u);

    GDevMng().m_cfg.OEMName = "Belmoric";
    GDevMng().m_cfg.NotifyEn = 0;
    sim.Site(0).ClearRecords();
    EXPECT_EQ(check.CheckAdapterCounters(show), 0);
    EXPECT_EQ(shown, 0);
    // With the notification switched off, the programmer is not even asked for its counters.
    EXPECT_TRUE(sim.Site(0).Commands().empty());
    EXPECT_EQ(GDevMng().GetAdpNotifyPass(), 1u);
}

} // namespace

namespace {

// The record of the connected sites: every adapter record the site holds,
// counters as decimal texts (a limit of 0xFFFFFFFF as "-1"), the bottom
// board's serial number after a blank, texts escaped.
TEST(RecordSitesInfo, EveryConnectedSiteWithItsAdapters)
{
    SITEINFO a, b;
    a.strSN = "PSIM0001";
    a.strAlias = "Line \"1\"";
    a.iBottomBoard = 1;
    a.qwBottomUID = 0x00A1B2C3D4E5F607ull;
    a.dwAdpRecCount = 2;
    a.adapters[0] = {700, 1000, 3, 0, 0xAB};
    a.adapters[1] = {5, 0xFFFFFFFF, 0, 0, 0x0123456789ABCDEFull};
    // Only the record count keeps this one out, since its values look like any other record's.
    a.adapters[2] = {9, 9, 9, 0, 9};   // beyond the record count
    b.strSN = "PSIM0002";
    b.strAlias = "Sim02";
    b.qwBottomUID = 0x77;   // no bottom board read: not shown
    GDevMng().AddSite(DEVLIST_CONNECTED, SiteRef(&a, [](SITEINFO*) {}));
    GDevMng().AddSite(DEVLIST_CONNECTED, SiteRef(&b, [](SITEINFO*) {}));
    CString out;
    EXPECT_EQ(GetRecordSitesInfoJson(GDevMng(), out), 0);
    // The records are locals, so the manager must let go of them before the test ends. The last
    // check below also needs an empty list.
    GDevMng().RemoveSite(&a);
    GDevMng().RemoveSite(&b);
    // Compared as a whole text, so the order of the keys, the indentation and the final line break
    // count as well.
    EXPECT_EQ(out, "{\n"
                   "   \"SKTCounter\" : [\n"
                   "      {\n"
                   "         \"AdpCounter\" : [\n"
                   "            {\n"
                   "               \"AdpSN\" : \"00000000000000AB\",\n"
                   "               \"Current\" : \"700\",\n"
                   "               \"FailCnt\" : \"3\",\n"
                   "               \"Limited\" : \"1000\",\n"
                   "               \"SKTIdx\" : 1\n"
                   "            },\n"
                   "            {\n"
                   "               \"AdpSN\" : \"0123456789ABCDEF\",\n"
                   "               \"Current\" : \"5\",\n"
                   "               \"FailCnt\" : \"0\",\n"
                   "               \"Limited\" : \"-1\",\n"
                   "               \"SKTIdx\" : 2\n"
                   "            }\n"
                   "         ],\n"
                   "         \"BottomBoard\" : \" 00A1B2C3D4E5F607\",\n"
                   "         \"SiteAlias\" : \"Line \\\"1\\\"\",\n"
                   "         \"SiteSN\" : \"PSIM0001\"\n"
                   "      },\n"
                   "      {\n"
                   "         \"AdpCounter\" : [],\n"
                   "         \"BottomBoard\" : \"\",\n"
                   "         \"SiteAlias\" : \"Sim02\",\n"
                   "         \"SiteSN\" : \"PSIM0002\"\n"
                   "      }\n"
                   "   ]\n"
                   "}\n");
    GetRecordSitesInfoJson(GDevMng(), out);
    // Without sites the list is an empty array rather than missing, and the text from the call
    // before has been replaced.
    EXPECT_EQ(out, "{\n   \"SKTCounter\" : []\n}\n");
}

// With the system log on, the check writes one "RECORDSITESINFO" event per
// connected site, each with the record of all of them; off, none.
TEST_F(AdapterCheck, RecordOfAllSitesPerSiteInTheSystemLog)
{
    support::TempDir dir("recordsites");
    for (int enabled : {1, 0}) {
        SCOPED_TRACE(enabled);
        // Each round writes its own file, so the events of the first cannot be counted in the
        // second.
        const std::string path = dir / ("sys" + std::to_string(enabled) + ".log");
        CSysLog sysLog;
        ASSERT_EQ(sysLog.OpenFile(path.c_str()), 1);
        GDevMng().m_cfg.SysLogEnable = enabled;
        GDevMng().m_cfg.OEMName = "Other";
        CAdapterNotify check(GDevMng(), GDevMng());
        check.SetSysLog(&sysLog);
        // No show function is needed: with the brand set to "Other" the notification is not shown.
        check.CheckAdapterCounters(nullptr);
        // Closed before the file is read, so that everything written is in it.
        sysLog.Close();
        std::ifstream f(path);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t events = 0;
        for (size_t at = 0; (at = text.find("\"EName\" : \"RECORDSITESINFO\"", at)) != std::string::npos; ++at)
            ++events;
        // Two connected sites make two events.
        EXPECT_EQ(events, enabled ? 2u : 0u);
        if (!enabled) continue;
        // The refreshed counters of the worn adapter are in both events.
        size_t worn = 0;
        for (size_t at = 0; (at = text.find("\"Current\" : \"700\"", at)) != std::string::npos; ++at) ++worn;
        // Socket 3 of the first site is the only adapter at 700. Finding it twice shows that both
        // events carry the record of all sites and not just their own.
        EXPECT_EQ(worn, 2u);
        // The site without a worn adapter has to be in the log too.
        EXPECT_NE(text.find(sim.Site(1).SerialNumber()), std::string::npos);
    }
}

} // namespace
