// Production: the project start and stop, the task worker in programmer,
// automatic (automation application) and handler plug-in modes, and its
// stop rules, against a stand-in control.
#include "FakeControl.h"

#include "HostLink/CDlgConnectorCtl.h"
#include "HostLink/CMesInfc.h"
#include "common/platform/WaitScale.h"

#include "autoapp/AutoAppStub.h"
#include "handlersim/HandlerSim.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

using namespace hltest;
using autoapp::AutoAppStub;
namespace fs = std::filesystem;

namespace {

const char* kSiteA = "DEV0001";
const char* kSiteB = "DEV0002";

std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms * kWaitScale);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Result bits of a job: one state per socket (2 pass, 3 fail), socket 1 first.
uint32_t Bits(std::initializer_list<int> states)
{
    uint32_t b = 0;
    int j = 0;
    for (int s : states) b |= uint32_t(s) << (2 * j++);
    return b;
}

class Production : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.File("data/ErrCodeMsg.ini", "[ErrMsgMap]\n0x0001=Verify Failed\n");
        fs::create_directories(dir.path / "log");
        ctl.Reply("SiteScanAndConnect", 2,
                  Cat({S(kSiteA), S("ZT4100"), S("Site01"), S(kSiteB), S("ZT4100"), S("Site02")}));
        // Every adapter-information request is answered for both sites: four
        // sockets with an adapter each.
        ctl.On("DoCustom", [this](connector::IConnectorCtlEvents&) {
            std::vector<uint8_t> info = U32(4);
            for (int i = 0; i < 4; ++i) info = Cat({info, U32(0), U32(100)});
            ctl.Fire("DoCustom", Custom(kSiteA, 0x20000401, info));
            ctl.Fire("DoCustom", Custom(kSiteB, 0x20000401, info));
        });
        dlg.Host(&ctl);
        mes.Log().SetDebugOutput(false);
        mes.HandlerLog().SetDebugOutput(false);
        mes.PrepareStart(&dlg, dir.str());
    }
    void TearDown() override
    {
        mes.MesStopProject();
        mes.MesStopService();
        dlg.Host(nullptr);
    }
    // The project as GetProjectInfoExt gives it.
    void Project(int adpRealNum, int flags, int adapterOrg, const std::string& funcMode)
    {
        ctl.Reply("GetProjectInfoExt", 0,
                  Cat({S("ABCD"), S("CHIP"), S("ADP"), S("MANU"), S("T"), S("PKG"), S("1"), S(funcMode),
                       U32(uint32_t(adpRealNum)), U32(uint32_t(flags)), U32(uint32_t(adapterOrg))}));
    }
    void StartService()
    {
        ASSERT_EQ(mes.MesStartService(), 1) << Log();
        ctl.Fire("SetInitResult", Cat({{2}, S(kSiteA), U32(0), S(kSiteB), U32(0)}));
    }
    std::vector<SentCommand> Sent(const std::string& name, const std::string& devSN)
    {
        std::vector<SentCommand> out;
        for (const SentCommand& c : ctl.Named(name))
            if (c.payload.size() > devSN.size() && std::equal(devSN.begin(), devSN.end(), c.payload.begin()))
                out.push_back(c);
        return out;
    }
    size_t Jobs(const std::string& devSN) { return Sent("DoJob", devSN).size(); }
    std::string Log()
    {
        mes.Log().Flush();
        std::string all;
        for (const auto& e : fs::directory_iterator(dir.path / "log")) all += support::ReadFile(e.path());
        return all;
    }

    support::TempDir dir{"hlprod"};
    FakeControl ctl;
    CDlgConnectorCtl dlg;
    CMesInfc mes;
};

TEST_F(Production, ProgrammerModeStatusWordsAndConsecutiveFailures)
{
    dir.File("mes/HostLink.ini", "[Config]\nStopWhenFailCnt=3\nIntervalQuery=10\n");
    Project(4, 1 | 4, 0x0F, "Verify");
    StartService();
    ctl.Reply("QueryStatus", 0, U32(0x10000));
    ASSERT_EQ(mes.MesStartProject(), 1) << Log();
    EXPECT_TRUE(mes.TaskRunning());
    // The auto sensor is set with the operation of the function mode.
    // (The adapter-information requests of the first polls may follow it.)
    const auto customs = Sent("DoCustom", kSiteA);
    const std::vector<uint8_t> sensor = Cat({S(kSiteA), U32(0x20000004), U32(4), U32(67)});
    EXPECT_TRUE(std::any_of(customs.begin(), customs.end(), [&](const SentCommand& c) { return c.payload == sensor; }));
    ASSERT_TRUE(WaitFor([&] { return ctl.Named("QueryStatus").size() >= 6; }));
    EXPECT_EQ(ctl.Named("DoJob").size(), 0u);
    EXPECT_NE(Log().find("SN[Site01] All IC Removed"), std::string::npos);

    ctl.Reply("QueryStatus", 0, U32(0x100000));
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == 1 && Jobs(kSiteB) == 1; }));
    EXPECT_EQ(Sent("DoJob", kSiteA)[0].payload, Cat({S(kSiteA), S("Verify")}));
    // Socket 2 fails twice, passes, then fails three times: only then is it out.
    const int socket2[] = {3, 3, 2, 3, 3, 3};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == i + 1; })) << i;
        EXPECT_EQ(mes.SitesCopy()[0].enableMask & 2u, 2u) << i;
        ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Verify"), U32(4), U32(Bits({2, socket2[i], 2, 2}))}));
    }
    EXPECT_EQ(mes.SitesCopy()[0].enableMask, 0x0Du);
    // The next pass hands the narrowed enables to the site and keeps them.
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == 7; }));
    const auto set = Sent("SetAdapterEn", kSiteA);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back().payload, Cat({S(kSiteA), U32(0x0D)}));
    EXPECT_EQ(mes.SitesCopy()[0].enableMask, 0x0Du);
    EXPECT_NE(Log().find("SN[Site01] SKT[2] StopWhenFailCnt Reached, AdpterEn=0x000D"), std::string::npos);

    // Status errors count against every socket: after three all sockets are
    // out and production ends by itself. The status fails before the sites
    // are free again, else a quick poll starts a job nobody answers.
    ctl.Reply("QueryStatus", -38);
    ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Verify"), U32(4), U32(Bits({2, 0, 2, 2}))}));
    ctl.Fire("SetJobResult", Cat({S(kSiteB), S("Verify"), U32(4), U32(Bits({2, 2, 2, 2}))}));
    ASSERT_TRUE(WaitFor([&] { return !mes.TaskRunning(); })) << Log();
    EXPECT_NE(Log().find("All Sites Disabled, Stop Project Automatically"), std::string::npos);
    // A stop after the end returns: it never waits for the worker that has
    // gone, whose answer would never come.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mes.MesStopProject(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

TEST_F(Production, StopWaitsForTheWorkerAndForBusySites)
{
    dir.File("mes/HostLink.ini", "[Config]\nIntervalQuery=10\n");
    Project(4, 1 | 4, 0x0F, "");
    EXPECT_EQ(mes.MesStartProject(), 0);   // no sites yet
    EXPECT_FALSE(mes.TaskRunning());
    StartService();
    ctl.Reply("QueryStatus", 0, U32(0x100));
    ASSERT_EQ(mes.MesStartProject(), 1);
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == 1 && Jobs(kSiteB) == 1; }));
    // An empty function mode sends Program.
    EXPECT_EQ(Sent("DoJob", kSiteB)[0].payload, Cat({S(kSiteB), S("Program")}));
    const auto t0 = std::chrono::steady_clock::now();
    std::thread results([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(4), U32(Bits({2, 2, 2, 2}))}));
        ctl.Fire("SetJobResult", Cat({S(kSiteB), S("Program"), U32(4), U32(Bits({2, 2, 2, 2}))}));
    });
    EXPECT_EQ(mes.MesStopProject(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    EXPECT_FALSE(mes.TaskRunning());
    results.join();
    EXPECT_NE(Log().find("Customer Stop Project, Quit"), std::string::npos);

    // With the server gone the stop ends too; the lost job counts failed.
    ASSERT_EQ(mes.MesStartProject(), 1);
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == 2; }));
    ctl.running = false;
    EXPECT_EQ(mes.MesStopProject(), 1);
    EXPECT_FALSE(mes.TaskRunning());
    EXPECT_EQ(mes.SitesCopy()[0].failTotal, 4u);
    EXPECT_FALSE(mes.SitesCopy()[0].busy);
}

TEST(ProductionStopRules, Table)
{
    struct Case {
        bool automatic;
        int automaticEn, eic;
        bool handler, insertion;
        const char* queriedOnce;
        bool pending;
        const char* busy;
        StopAction action;
        const char* end;
    } cases[] = {
        {false, 0, 0, false, false, "", false, "", StopAction::End, "Customer Stop Project, Quit"},
        {false, 0, 1, false, false, "", false, "S1", StopAction::End, "Customer Stop Project, Quit"},
        {true, 1, 0, false, false, "", false, "", StopAction::End, "Customer Stop Project, Quit"},
        {true, 1, 0, true, true, "", true, "", StopAction::End, "Customer Stop Project, Quit"},
        // Electric insertion check with the automation application.
        {true, 1, 1, false, true, "DEV1", false, "", StopAction::Wait, nullptr},
        {true, 1, 1, false, true, "", true, "", StopAction::Wait, nullptr},
        {true, 1, 1, false, true, "", false, "", StopAction::End, "Customer Stop Project Automatic ElectricCheckEN, Quit"},
        {true, 1, 1, false, false, "", false, "", StopAction::GoOnAfterSleep, nullptr},
        // With a handler plug-in: only when no site is busy.
        {true, 1, 1, true, false, "", false, "S1", StopAction::GoOn, nullptr},
        {true, 1, 1, true, true, "", false, "", StopAction::End, "正式退出任务执行"},
        // Other settings go on.
        {true, 2, 0, false, false, "", false, "", StopAction::GoOn, nullptr},
        {true, 2, 1, false, true, "", false, "", StopAction::End, "Customer Stop Project Automatic ElectricCheckEN, Quit"},
    };
    for (const Case& c : cases) {
        StopRuleInput in;
        in.automatic = c.automatic;
        in.automaticEn = c.automaticEn;
        in.electricInsertionCheck = c.eic;
        in.handler = c.handler;
        in.insertionRequested = c.insertion;
        in.firstQueriedOnce = c.queriedOnce;
        in.insertionPending = c.pending;
        in.busyAlias = c.busy;
        const StopDecision d = CMesInfc::StopRule(in);
        const int line = int(&c - cases);
        EXPECT_EQ(int(d.action), int(c.action)) << line;
        EXPECT_STREQ(d.endText, c.end) << line;
    }
}

class AutomaticMode : public Production {
protected:
    void Configure(int autoAppPort, int maxSites = 9)
    {
        dir.File("mes/HostLink.ini", "[Config]\nAutomaticEn=1\nMAXSiteNum=" + std::to_string(maxSites) +
                                         "\nSitesAutoMap=<site01,1><Site02,3>\n"
                                     "WaitcylinderUp=0\nIntervalQuery=10\nIPAddr=127.0.0.1\nIPPort=" +
                                         std::to_string(app.TaskPort()) + "\n");
        Project(8, 1, 0xFF, "");
        mes.Tcp().SetEndPoints(autoAppPort, 0);
        StartService();
    }
    std::vector<uint8_t> Send(const std::vector<uint8_t>& bytes)
    {
        return AutoAppStub::SendRaw(bytes, mes.Tcp().ListenPort());
    }
    AutoAppStub app;
};

TEST_F(AutomaticMode, SiteReadyChipEnablesResultsAndTaskData)
{
    ASSERT_TRUE(app.Start(0, 0));
    Configure(app.AppPort());
    ASSERT_EQ(mes.MesStartProject(), 1) << Log();
    // PD63: one byte per position, Site01 at 1 and Site02 at 3, the socket
    // halves swapped (8 sockets in the project).
    ASSERT_TRUE(app.WaitAnyFrames(1, 30000 * kWaitScale));
    EXPECT_EQ(app.Frames()[0].command, 0x63);
    EXPECT_EQ(app.Frames()[0].data, (std::vector<uint8_t>{0xF0, 0, 0xF0, 0, 0, 0, 0, 0, 0}));

    // Refused frames and commands.
    auto ack = [](uint8_t cmd, uint8_t code) { return autoapp::MakeFrame(cmd, {code}); };
    EXPECT_EQ(Send(autoapp::MakeFrame(0xE6, {1, 0x0F, 0})), ack(0xE6, 1));
    std::vector<uint8_t> badSum = autoapp::MakeFrame(0xE6, {1, 0x0F});
    badSum.back() ^= 1;
    EXPECT_EQ(Send(badSum), ack(0xE6, 1));
    EXPECT_EQ(Send(autoapp::MakeFrame(0x10, {})), ack(0x10, 2));
    EXPECT_EQ(Send(autoapp::MakeFrame(0xE4, {})), ack(0xE4, 1));
    EXPECT_EQ(Send(autoapp::MakeFrame(0xE8, {7})), ack(0xE8, 0));
    EXPECT_EQ(Jobs(kSiteA), 0u);
    // A length above 251 is not read: no acknowledgement.
    EXPECT_TRUE(Send({'S', 'A', 0xE6, 252, 0}).empty());
    EXPECT_NE(Log().find("AutoQueryICStatus,Can't Find SiteIdxAuto Match With SiteIdx"), std::string::npos);

    // The chips of Site01: a job with the chip mask (swapped back).
    EXPECT_EQ(Send(autoapp::MakeFrame(0xE6, {1, 0x0F})), ack(0xE6, 0));
    // The poll takes the chips back once the job is under way.
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == 1 && !mes.SitesCopy()[0].chipReady; })) << Log();
    EXPECT_EQ(Sent("SetAdapterEn", kSiteA).back().payload, Cat({S(kSiteA), U32(0xF0)}));
    EXPECT_EQ(Sent("DoJob", kSiteA)[0].payload, Cat({S(kSiteA), S("Program")}));
    // Chips reported for a busy site are ignored (the acknowledgement goes
    // before the report is handled, so the handling is waited for).
    EXPECT_EQ(Send(autoapp::MakeFrame(0xE6, {1, 0x0F})), ack(0xE6, 0));
    ASSERT_TRUE(WaitFor([&] {
        return Log().find("Job is doing ,ignore SetChipEn Msg From Handler") != std::string::npos;
    })) << Log();
    EXPECT_FALSE(mes.SitesCopy()[0].chipReady);

    // The result goes back with the pass mask swapped: 0x0F as 0xF0.
    ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(4), U32(Bits({2, 2, 2, 2}))}));
    ASSERT_TRUE(app.WaitAnyFrames(2, 30000 * kWaitScale));
    EXPECT_EQ(app.Frames()[1].command, 0x67);
    EXPECT_EQ(app.Frames()[1].data, (std::vector<uint8_t>{1, 0xF0}));
    EXPECT_NE(Log().find("SA: 53 41 67 02 01 F0 "), std::string::npos);

    // An insertion check asked for Site02 runs and its result is reported.
    EXPECT_EQ(Send(autoapp::MakeFrame(0xE8, {3})), ack(0xE8, 0));
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteB) == 1; }));
    EXPECT_EQ(Sent("DoJob", kSiteB)[0].payload, Cat({S(kSiteB), S("InsertionCheck")}));
    ctl.Fire("SetJobResult", Cat({S(kSiteB), S("InsertionCheck"), U32(3), U32(Bits({2, 3, 0}))}));
    ASSERT_TRUE(app.WaitAnyFrames(3, 30000 * kWaitScale));
    EXPECT_EQ(app.Frames()[2].data, (std::vector<uint8_t>{3, 3, 2, 1, 0, 0, 0, 0, 0, 0}));

    // Task data: '0' accepts, anything else refuses; only type 1 is sent.
    EXPECT_EQ(mes.MesLoadTaskDataToAutomatic(1, "LOT-7"), 1);
    app.SetTaskReply('1');
    EXPECT_EQ(mes.MesLoadTaskDataToAutomatic(1, "LOT-8"), 0);
    EXPECT_EQ(mes.MesLoadTaskDataToAutomatic(2, "LOT-9"), 0);
    EXPECT_EQ(app.Tasks(), (std::vector<std::string>{"LOT-7", "LOT-8"}));
    EXPECT_NE(Log().find("Set Task Data Failed, ErrCode From AutoApp=1"), std::string::npos);

    EXPECT_EQ(mes.MesStopProject(), 1);
    EXPECT_FALSE(mes.TaskRunning());
}

TEST_F(AutomaticMode, NoAutoAppFailsTheStartAfterThreeAttempts)
{
    ASSERT_TRUE(app.Start(0, 0));
    const int closed = app.AppPort();
    app.Stop();
    Configure(closed);
    support::MsgBoxRecorder boxes;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mes.MesStartProject(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"请确认自动化软件已经运行，并且处于HostLink模式下"});
    EXPECT_NE(Log().find("[HostLinkTcp]Connect AutoApp Fail, ErrNo="), std::string::npos);
    EXPECT_EQ(mes.MesLoadTaskDataToAutomatic(1, "LOT"), 0);
}

// The site-ready message has room for 32 sites; a silent connection to the
// listener is given up so that the next frame is still taken.
TEST_F(AutomaticMode, LargeSiteCountAndASilentPeer)
{
    ASSERT_TRUE(app.Start(0, 0));
    Configure(app.AppPort(), 40);
    ASSERT_EQ(mes.MesStartProject(), 1) << Log();
    ASSERT_TRUE(app.WaitAnyFrames(1, 30000 * kWaitScale));
    EXPECT_EQ(app.Frames()[0].data.size(), 32u);

    const int silent = AutoAppStub::OpenSilent(mes.Tcp().ListenPort());
    ASSERT_GE(silent, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(AutoAppStub::SendRaw(autoapp::MakeFrame(0xE4, {0x0F}), mes.Tcp().ListenPort(), 9000),
              autoapp::MakeFrame(0xE4, {0}));
    ::close(silent);
}

TEST_F(Production, HandlerModeOverTheSimulatedHandler)
{
    handlersim::HandlerSim sim;
    ASSERT_TRUE(sim.Start());
    sim.SetEnables({0x0F, 0x03});
    sim.SetVersion(handlersim::Version::V20);
    sim.PlaceChips(0x0A, 1, 0x07);
    fs::create_directories(dir.path / "Handler");
    fs::create_directories(dir.path / "Log");
    fs::copy_file(fs::path(BinDir()) / "Handler" / "HandlerLink.so", dir.path / "Handler" / "HandlerLink.so");
    dir.File("data/ComPorts.ini", "[ComPorts]\nCOM7=" + sim.SlavePath() + "\n");
    // The handler answers every request: a time-out of its answers that
    // only a fault reaches, so a busy machine is never taken for a handler
    // of version 1.0.
    dir.File("MultiCfg.ini", "[Automatic]\nAutoEn=1\n[HandlerLink]\nCommUartPort=7\nCommTimeout=" +
                                 std::to_string(30000 * kWaitScale) +
                                 "\nCommRetryCnt=1\nCommRetryTimeWait=10\nDumpPackEn=0\n"
                                 "[AutoSiteMap]\nSiteMap=<Site01,A><Site02,B>\n");
    dir.File("mes/HostLink.ini", "[Config]\nAutomaticEn=1\nIntervalQuery=10\nSwapSKT1234_5678=0\n");
    Project(4, 1, 0xFF, "");
    StartService();
    ASSERT_EQ(mes.MesStartProject(), 1) << Log();
    EXPECT_EQ(sim.InitReadyCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return Jobs(kSiteA) == 1; })) << Log();
    // The chips the handler placed, within the present sockets.
    EXPECT_EQ(Sent("SetAdapterEn", kSiteA).back().payload, Cat({S(kSiteA), U32(0x07)}));
    EXPECT_EQ(Jobs(kSiteB), 0u);
    ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(4), U32(Bits({2, 3, 2, 0}))}));
    ASSERT_TRUE(sim.WaitResults(0x0A, 1, 30000 * kWaitScale));
    auto bins = sim.BinsByModule()[0x0A];
    EXPECT_EQ(bins[1].pass, 1u);
    EXPECT_EQ(bins[2].fail, 1u);
    EXPECT_EQ(bins[3].pass, 1u);
    EXPECT_NE(Log().find("[HandleMng-MSG]Handler取走站点Site01 IC成功"), std::string::npos) << Log();
    EXPECT_EQ(mes.MesStopProject(), 1);
    EXPECT_EQ(mes.MesStopService(), 1);
    sim.Stop();
}

} // namespace
