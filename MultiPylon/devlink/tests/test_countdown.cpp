// The operation countdown of the device manager and the statistics resets.
#include "devlink/AdapterEnable.h"
#include "devlink/CDevMng.h"
#include "devlink/CmdExchange.h"
#include "devlink/ProjectDownload.h"
#include "support/DevTestUtil.h"
#include "common/platform/MsgBoxHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace {

// Fixture that gives each test a fresh manager and a log sink of its own. The sink is registered
// through a static call, so it outlasts a test unless TearDown removes it.
class Countdown : public ::testing::Test {
protected:
    void SetUp() override { CLogMsg::SetSink(&logs); }
    void TearDown() override
    {
        // The hook holds references to locals of the test body, which are gone by now, so it must
        // not stay installed.
        SetMsgBoxHook(nullptr);
        CLogMsg::SetSink(nullptr);
    }
    // Builds a connected record whose counters and codes all start non-zero, so that a reset which
    // skips an entry shows. Only the eight-socket record gets a model name.
    SiteRef Connected(uint8_t sockets)
    {
        auto site = std::make_shared<SITEINFO>();
        site->strType = sockets == 8 ? "ZT4700" : "";
        site->sktCount = sockets;
        for (int i = 0; i < 7; ++i) site->passCount[i] = site->failCount[i] = 5;
        for (uint32_t& c : site->sktErrCode) c = 0x2074;
        site->dwAdpEnMask = 0x0F;
        site->sktActive[6] = 0;
        mng.AddSite(DEVLIST_CONNECTED, site);
        return site;
    }
    CDevMng mng;
    LogCapture logs;
};

} // namespace

TEST_F(Countdown, GrantsAndGivesBack)
{
    // A result of -1 means that no countdown applies, which differs from 0, where one is set but
    // nothing is left to grant.
    struct Case {
        uint32_t op;
        OpCountDown set;     // {0, 0}: none set
        const char* call;    // "return" grants, "take" gives back
        int32_t n;
        int expect;
        int32_t countAfter;
    } cases[] = {
        {66, {0, 0}, "return", 8, -1, 0},
        {66, {0, 0}, "take", 8, -1, 0},
        {67, {98, 100}, "return", 8, 2, 100},
        {67, {100, 100}, "return", 8, 0, 100},
        {61, {3, 100}, "take", 8, 3, 0},
        {61, {30, 100}, "take", 8, 8, 22},
        {68, {0, 5}, "return", 8, 5, 5},
        {57, {0, 100}, "return", 8, -1, 0},
        {57, {0, 100}, "take", 8, -1, 0},
    };
    for (const Case& c : cases) {
        CDevMng m;
        // Operation 57 is refused with 0 and keeps no entry, so its later calls behave as if
        // nothing had been set. Setting {0, 0} on 66 is accepted, yet also counts as unset.
        EXPECT_EQ(m.SetCountdown(c.op, c.set.count, c.set.limit), c.op == 57 ? 0 : 1);
        // Both directions are clamped. With 98 of 100 used, a request for 8 grants 2 and the count
        // stops at 100; with 3 used, giving back 8 takes only 3 and the count stops at 0.
        const int got = std::string(c.call) == "return" ? m.ReturnCountdown(c.op, c.n) : m.TakeCountdown(c.op, c.n);
        EXPECT_EQ(got, c.expect) << c.op << " " << c.call;
        EXPECT_EQ(m.GetCountdown(c.op).count, c.countAfter) << c.op << " " << c.call;
    }
    // Used up: the next grant is 0 and so stays.
    mng.SetCountdown(66, 98, 100);
    EXPECT_EQ(mng.ReturnCountdown(66, 8), 2);
    EXPECT_EQ(mng.ReturnCountdown(66, 8), 0);
    EXPECT_EQ(mng.GetCountdown(57).limit, 0);
}

TEST_F(Countdown, FinishedWhenEveryEntryIsUnsetOrUsedUp)
{
    EXPECT_EQ(mng.IsCountdownFinished(1), 1);
    mng.SetCountdown(67, 100, 100);
    EXPECT_EQ(mng.IsCountdownFinished(1), 1);
    mng.SetCountdown(66, 0, 100);
    // The argument decides only about logging: 0 asks silently, while 1 also writes a line for the
    // unfinished entry.
    EXPECT_EQ(mng.IsCountdownFinished(0), 0);
    EXPECT_TRUE(logs.lines.empty());
    EXPECT_EQ(mng.IsCountdownFinished(1), 0);
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0].level, 1);
    EXPECT_NE(logs.lines[0].text.find("Operation Program Countdown Not Completed, Countdown 0/100"),
              std::string::npos);
}

TEST_F(Countdown, SixteenWorkersNeverOverrunIt)
{
    constexpr int32_t kLimit = 5000;
    mng.SetCountdown(66, 0, kLimit);
    std::atomic<int64_t> net{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t)
        workers.emplace_back([&, t] {
            std::mt19937 rng{uint32_t(t)};
            for (;;) {
                const int32_t want = int32_t(rng() % 8) + 1;
                const int granted = mng.ReturnCountdown(66, want);
                ASSERT_GE(granted, 0);
                ASSERT_LE(granted, want);
                // A grant of 0 is the only way out. A worker that gives units back always asks
                // again afterwards, so the last one to leave has seen the countdown full.
                if (granted == 0) break;
                // Some sockets fail and give their unit back.
                const int32_t back = rng() % 4 == 0 ? int32_t(rng() % uint32_t(granted)) : 0;
                // The amount given back is below the grant, so every round keeps at least one unit
                // and the loop must end.
                const int taken = back ? mng.TakeCountdown(66, back) : 0;
                net += granted - taken;
            }
        });
    for (auto& w : workers) w.join();
    const OpCountDown end = mng.GetCountdown(66);
    EXPECT_EQ(end.count, kLimit);
    // The workers' own tally has to match the manager's count; a lost or doubled update would make
    // the two differ.
    EXPECT_EQ(net.load(), kLimit);
}

TEST_F(Countdown, ThreeLeftForEightSocketsSendsThreeAdapters)
{
    progsim::SimConfig cfg;
    cfg.firstAddress = "127.0.0.1";
    cfg.port = 0;
    cfg.udpPort = -1;
    cfg.chipSize = 0x1000;
    cfg.chunkSize = 0x1000;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    SITEINFO site;
    site.strSN = sim.Site(0).SerialNumber();
    site.strAlias = sim.Site(0).Alias();
    site.strIP = "127.0.0.1";
    site.wNetPort = sim.Site(0).Port();
    site.sktCount = 8;
    site.dwProjDownloaded = 1;
    site.dwAdpEnMask = 0xFF;
    CDevNet link;
    ASSERT_EQ(link.Connect(&site), 1);
    MemBuffer buffer(0x1000);
    GProjInfo().SetDataBuffer(&buffer);

    mng.SetCountdown(66, 97, 100);
    // The request is for 8 only if the link reports all eight adapters enabled; otherwise it is 0
    // and the next check fails.
    const int granted = mng.ReturnCountdown(66, GetAdapterEnableMask(&link) == 0xFF ? 8 : 0);
    ASSERT_EQ(granted, 3);
    // Three granted units become the three lowest bits: (1 << 3) - 1 = 0x07, adapters 0 to 2.
    const uint32_t mask = (1u << granted) - 1;
    ASSERT_EQ(SetAdapterEnable(&link, mask), 0);
    const auto commands = sim.Site(0).Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().cmd, uint32_t(CMD_DOWNLOAD_OPTION));
    EXPECT_EQ(Word(commands.back().param, 48), 0x07u);

    ASSERT_EQ(DoCmd(66, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(sim.Site(0).Adapter(2).current, 1u);
    EXPECT_EQ(sim.Site(0).Adapter(3).current, 0u) << "only three sockets take part";
    // The grant itself had already moved the count from 97 to 100; running the command does not
    // count again.
    EXPECT_EQ(mng.ReturnCountdown(66, 8), 0) << "used up";

    // The mask already down: no second option download.
    sim.Site(0).ClearRecords();
    ASSERT_EQ(SetAdapterEnable(&link, mask), 0);
    EXPECT_TRUE(sim.Site(0).Commands().empty());
    link.Disconnect();
    // The project info is shared beyond this test and holds a pointer to the local buffer, so it
    // is cleared before the buffer goes.
    GProjInfo().SetDataBuffer(nullptr);
}

TEST_F(Countdown, ConfirmAsksWhileUnfinishedAndThenClearsTableAndSites)
{
    SiteRef site = Connected(8);
    int asked = 0;
    int answer = IDNO;
    // The answer is captured by reference, so the later switch to IDYES takes effect without a new
    // hook.
    SetMsgBoxHook([&](const std::string& text, const std::string&, unsigned type) {
        ++asked;
        EXPECT_EQ(text, "Countdown work not completed, Are you sure to continue?");
        EXPECT_EQ(type & MB_TYPEMASK, MB_YESNO);
        return answer;
    });
    mng.SetCountdown(66, 10, 100);
    // Answering No leaves both the countdown and the site's counters as they were.
    EXPECT_EQ(mng.ConfirmCountdown(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(mng.GetCountdown(66).count, 10);
    EXPECT_EQ(site->passCount[0], 5u);

    struct Case {
        int autoEn;
        uint8_t active6;
        uint32_t mask;
    } cases[] = {{0, 0, 0}, {1, 0, 0x0F}};
    // Only the first round has an unfinished countdown. The second finds the table already
    // cleared, and the site must be reset all the same.
    for (const Case& c : cases) {
        mng.m_cfg.AutoEn = c.autoEn;
        for (uint8_t& a : site->sktActive) a = 1;
        site->sktActive[6] = 0;
        site->dwAdpEnMask = 0x0F;
        site->passCount[2] = 5;
        answer = IDYES;
        EXPECT_EQ(mng.ConfirmCountdown(), 1);
        EXPECT_EQ(mng.GetCountdown(66).limit, 0);
        EXPECT_EQ(site->passCount[2], 0u);
        // With AutoEn 0 the sockets and the adapter mask are switched off; with 1 they keep their
        // state, including socket 6, which was already off.
        EXPECT_EQ(site->sktActive[0], c.autoEn ? 1 : 0);
        EXPECT_EQ(site->sktActive[6], c.active6);
        EXPECT_EQ(site->dwAdpEnMask, c.mask);
        EXPECT_EQ(site->sktCount, 8) << "the socket count comes back from the model";
    }
    // Nothing unfinished: no question.
    asked = 0;
    EXPECT_EQ(mng.ConfirmCountdown(), 1);
    EXPECT_EQ(asked, 0);
}

TEST_F(Countdown, ResetAllStatisticsClearsEveryCounterAndCode)
{
    SiteRef a = Connected(8), b = Connected(1);
    EXPECT_EQ(mng.ResetAllStatistics(), 1);
    EXPECT_TRUE(logs.Has("Reset All Sites Statistics..."));
    for (const SiteRef& s : {a, b}) {
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(s->passCount[i], 0u);
            EXPECT_EQ(s->failCount[i], 0u);
        }
        for (uint32_t c : s->sktErrCode) EXPECT_EQ(c, 0u) << "all eight sockets";
        // Unlike a confirmed countdown with AutoEn 0, this reset leaves the adapter mask alone.
        EXPECT_EQ(s->dwAdpEnMask, 0x0Fu) << "only the counters and codes";
    }
}
