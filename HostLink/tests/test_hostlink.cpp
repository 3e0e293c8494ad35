// HostLink's core against a stand-in control: service start, the program's
// callbacks, the texts and JSON handed to the MES program, settings and log.
#include "FakeControl.h"

#include "HostLink/CDlgConnectorCtl.h"
#include "HostLink/CMesInfc.h"
#include "HostLink/SitesAutoMap.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace hltest;

namespace {

// Collects what the service passes to its message handler. Callbacks can arrive on another thread,
// as in LoadWaitsForBothResults, so the list is touched only under mx. Names and texts are kept as
// std::string copies and do not depend on the caller's buffers afterwards.
struct Messages {
    std::mutex mx;
    std::vector<std::pair<std::string, std::string>> list;
    static void Handler(void* para, const char* name, const char* text)
    {
        auto* self = static_cast<Messages*>(para);
        std::lock_guard<std::mutex> l(self->mx);
        self->list.emplace_back(name, text);
    }
    // Returns a copy in order of arrival, so a test can look through the texts without holding the
    // lock while more callbacks come in.
    std::vector<std::string> Named(const std::string& name)
    {
        std::lock_guard<std::mutex> l(mx);
        std::vector<std::string> out;
        for (const auto& m : list)
            if (m.first == name) out.push_back(m.second);
        return out;
    }
};

const char* kSiteA = "DEV0001";
const char* kSiteB = "DEV0002";

// Builds a program folder in a temporary directory and joins the service to a scripted control in
// the same process. A test may still change the ini file or the control's replies after SetUp,
// because the settings are taken up by MesStartService, which SetUp does not call.
class HostLinkCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.File("mes/HostLink.ini", "[Config]\nSitesGroup=\n");
        dir.File("data/ErrCodeMsg.ini", "[ErrMsgMap]\n0x0001=Verify Failed\n0x0074=Program Failed\n");
        std::filesystem::create_directories(dir.path / "log");
        // The result of a scan is the number of sites, here 2, and the payload holds three texts
        // for each: serial number, "ZT4100" and alias. A count larger than the payload holds makes
        // the start fail.
        ctl.Reply("SiteScanAndConnect", 2,
                  Cat({S(kSiteA), S("ZT4100"), S("Site01"), S(kSiteB), S("ZT4100"), S("Site02")}));
        dlg.Host(&ctl);
        mes.Log().SetDebugOutput(false);
        mes.PrepareStart(&dlg, dir.str());
    }
    void TearDown() override { dlg.Host(nullptr); }

    // The handler is set after the start, because one set earlier does not survive the start
    // sequence. A failing ASSERT in here leaves only this function, not the test that called it.
    void Start()
    {
        ASSERT_EQ(mes.MesStartService(), 1);
        mes.SetMsgHandler(&Messages::Handler, &msgs);
    }
    std::string Log()
    {
        // Without the flush, lines still held in memory would not be in the file yet. All files of
        // the folder are joined, so a test need not know the log's file name.
        mes.Log().Flush();
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path / "log")) all += support::ReadFile(e.path());
        return all;
    }

    // Members are destroyed in reverse order. The folder is declared first and so removed last,
    // after mes and the log it writes there.
    support::TempDir dir{"hostlink"};
    FakeControl ctl;
    CDlgConnectorCtl dlg;
    CMesInfc mes;
    Messages msgs;
};

TEST_F(HostLinkCore, StartScansSitesAndClearsAnEarlierHandler)
{
    mes.SetMsgHandler(&Messages::Handler, &msgs);
    mes.PrepareStart(&dlg, dir.str());   // as the start export does
    ASSERT_EQ(mes.MesStartService(), 1);
    EXPECT_EQ(ctl.started, dir.str() + "/MultiPylon");
    EXPECT_EQ(ctl.port, CMesInfc::ServicePort());
    // An empty group sends no payload.
    ASSERT_EQ(ctl.Named("SiteScanAndConnect").size(), 1u);
    EXPECT_EQ(ctl.Named("SiteScanAndConnect")[0].vt, connector::VT_EMPTY_);
    auto sites = mes.SitesCopy();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].alias, "Site02");
    // The ini file of SetUp has no StopWhenFailCnt, and the site then gets the value that stands
    // for no limit.
    EXPECT_EQ(sites[0].failLimit, kMesNoFailLimit);
    // The data is one byte, a target and the text. With the handler cleared the event is still
    // answered with 0; the text just does not reach msgs.
    EXPECT_EQ(ctl.Fire("Output", Cat({{1}, S("ALL"), S("a line")})), 0);
    EXPECT_TRUE(msgs.Named("ShowLog").empty());
    EXPECT_EQ(mes.MesCheckService(), 1);
    EXPECT_EQ(mes.MesStopService(), 1);
    EXPECT_EQ(ctl.closes, 1);
    EXPECT_EQ(mes.MesCheckService(), 0);
    EXPECT_NE(Log().find("MesStartService End, Ret=1"), std::string::npos);
}

TEST_F(HostLinkCore, StartFailsWithoutSitesAndClosesTheServer)
{
    // A scan result of 0 means that no site was found. The server is closed again and Started() is
    // false, so the same object can go through further starts below.
    ctl.Reply("SiteScanAndConnect", 0);
    EXPECT_EQ(mes.MesStartService(), 0);
    EXPECT_EQ(ctl.closes, 1);
    EXPECT_FALSE(mes.Started());
    // A scan that promises more sites than its reply holds is unreadable.
    ctl.Reply("SiteScanAndConnect", 3, Cat({S(kSiteA), S("ZT4100"), S("Site01")}));
    EXPECT_EQ(mes.MesStartService(), 0);
    ctl.startResult = -1;
    EXPECT_EQ(mes.MesStartService(), 0);
    EXPECT_NE(Log().find("MultiPylon.exe Start Failed"), std::string::npos);
}

TEST_F(HostLinkCore, SitesGroupIsSentAsTextList)
{
    // Replaces the file from SetUp before the service reads it. The 257 shows that the insertion
    // setting is not kept as written, since it reads back as 1, while 3 reaches both the settings
    // and the site's failLimit.
    dir.File("mes/HostLink.ini", "[Config]\nSitesGroup=Site01|Site02\nElectricInsertionCheck=257\n"
                                 "StopWhenFailCnt=3\nMAXSiteNum=9\n");
    Start();
    ASSERT_EQ(ctl.Named("SiteScanAndConnect").size(), 1u);
    // The group is split at the bar. Both names go out in their order, and one extra zero byte
    // ends the list.
    EXPECT_EQ(ctl.Named("SiteScanAndConnect")[0].payload, Cat({S("Site01"), S("Site02"), {0}}));
    EXPECT_EQ(mes.Settings().electricInsertionCheck, 1);
    EXPECT_EQ(mes.Settings().stopWhenFailCnt, 3u);
    EXPECT_EQ(mes.SitesCopy()[0].failLimit, 3u);
}

// A job where socket 1 has no socket (0x20F0) and socket 2 fails with a
// code whose bit 15 is set: the text is looked up under the code without it.
TEST_F(HostLinkCore, YieldChangeOfAJobResult)
{
    Start();
    // The error codes come first, one 32-bit word for each socket. The job result that follows
    // carries no codes itself, so FailReason can be filled only from what was stored here.
    ASSERT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000402, Cat({U32(0x20F0), U32(0x8001), U32(0), U32(0)}))), 0);
    // The last word has two bits for each socket, socket 1 lowest: 2 is a pass, 3 a failure. 0x2F
    // is 10 11 11 in binary, so socket 3 passed and sockets 1 and 2 failed.
    ASSERT_EQ(ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(3), U32(0x2F)})), 0);
    auto yc = msgs.Named("YieldChange");
    ASSERT_EQ(yc.size(), 1u);
    // The Cur values cover this job alone: 3 sockets, 2 of them failed. The running totals leave
    // out the socket reported as "No Socket", which gives Fail 1, Pass 1 and Total 2. ErrCode
    // keeps bit 15, although the text was found under 0x0001.
    EXPECT_EQ(yc[0], "{\n"
                     "   \"CurFail\" : 2,\n"
                     "   \"CurPass\" : 1,\n"
                     "   \"CurTotal\" : 3,\n"
                     "   \"Fail\" : 1,\n"
                     "   \"FailReason\" : [\n"
                     "      {\n"
                     "         \"ErrCode\" : \"0x20F0\",\n"
                     "         \"ErrMsg\" : \"No Socket\",\n"
                     "         \"SKTIDX\" : 1\n"
                     "      },\n"
                     "      {\n"
                     "         \"ErrCode\" : \"0x8001\",\n"
                     "         \"ErrMsg\" : \"Verify Failed\",\n"
                     "         \"SKTIDX\" : 2\n"
                     "      }\n"
                     "   ],\n"
                     "   \"Pass\" : 1,\n"
                     "   \"SiteAlias\" : \"Site01\",\n"
                     "   \"SiteSN\" : \"DEV0001\",\n"
                     "   \"Total\" : 2\n"
                     "}\n");
    auto site = mes.SitesCopy()[0];
    EXPECT_EQ(site.skt[0].failCnt, 0u);
    EXPECT_EQ(site.skt[1].failCnt, 1u);
    // Bit 0 stands for socket 1. 0x6 keeps sockets 2 and 3 enabled: the empty socket is dropped at
    // once without counting a failure, while the real failure of socket 2 does not disable it yet.
    EXPECT_EQ(site.enableMask, 0x6u);
    EXPECT_NE(Log().find("SN[Site01] SKT[1] No Socket"), std::string::npos);
    // An unknown site changes nothing and sends nothing.
    EXPECT_EQ(ctl.Fire("SetJobResult", Cat({S("NOSUCH"), S("Program"), U32(1), U32(2)})), 0);
    EXPECT_EQ(msgs.Named("YieldChange").size(), 1u);
}

TEST_F(HostLinkCore, ConsecutiveFailuresTakeASocketOut)
{
    dir.File("mes/HostLink.ini", "[Config]\nStopWhenFailCnt=2\n");
    Start();
    ctl.Fire("DoCustom", Custom(kSiteA, 0x20000402, Cat({U32(0x74), U32(0x74)})));
    // 0xF fails both sockets, and 0xB, binary 10 11, fails only socket 1. Socket 1 thus reaches
    // the limit of 2 and loses bit 0, which leaves 0x2. Socket 2 has failed once and stays
    // enabled.
    ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(2), U32(0xF)}));
    ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(2), U32(0xB)}));   // socket 2 passes between
    EXPECT_EQ(mes.SitesCopy()[0].enableMask, 0x2u);
    EXPECT_TRUE(mes.SitesCopy()[0].adapterMaskDirty);
    EXPECT_NE(Log().find("SN[Site01] SKT[1] StopWhenFailCnt Reached, AdpterEn=0x0002"), std::string::npos);
}

TEST_F(HostLinkCore, CallbackNamesAndPayloads)
{
    Start();
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        long code;
    };
    // 0 is also the answer to names that are not handled. -1 marks a known event whose data cannot
    // be used: a word or field cut short, an unknown tag or serial number, or a length past the
    // end.
    const Case cases[] = {
        {"SetJobResultExt_Json", {}, 0},
        {"setjobresultext_JSON", S("x"), 0},
        {"setjobresult", Cat({S(kSiteA), S("Program"), U32(1), U32(2)}), 0},   // ignored: case matters here
        {"StatusChange", {}, 0},
        {"Unknown", {}, 0},
        {"SetLoadResult", S("ALL"), -1},                                      // result word missing
        {"DoCustom", Custom(kSiteA, 0x12345678, {}), -1},                     // unknown tag
        {"DoCustom", Custom("NOSUCH", 0x20000400, StatusData({"A"})), -1},
        {"DoCustom", Cat({S(kSiteA), U32(0x20000400), U32(1000), StatusData({"A"})}), -1},   // length beyond data
        {"DoCustom", Custom(kSiteA, 0x20000400, {1, 'A'}), -1},               // field shorter than 64 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(ctl.Fire(c.name, c.data), c.code) << c.name;
    EXPECT_TRUE(msgs.Named("YieldChange").empty());
    // A refused status must not leave part of itself in a queue. The cut-off cases name an
    // existing site, so a text stored before the check would show up here.
    for (const MesSiteInfo& s : mes.SitesCopy())
        for (const MesSktInfo& k : s.skt) EXPECT_TRUE(k.statusQueue.empty());
    // Without a control event host the event is refused.
    CDlgConnectorCtl lone;
    EXPECT_EQ(lone.OnClientDoCmd("Output", Arr(Cat({{1}, S("ALL"), S("x")}))), -1);
}

TEST_F(HostLinkCore, StatusQueueAndBufferSizes)
{
    ASSERT_EQ(mes.MesStartService(), 1);   // no handler: texts are queued
    {
        // Project of two sockets, both enabled by a pass.
        ctl.Reply("GetProjectInfoExt", 0,
                  Cat({S("1234ABCD"), S("C"), S("A"), S("M"), S("T"), S("P"), S("Q"), S("F"), U32(2), U32(1), U32(3)}));
        unsigned long long sum = 0;
        // The checksum is the first text of the project information, read as hexadecimal. Fetching
        // it also brings in the project's socket count, which is why SlotNum is 2 in the status
        // text.
        ASSERT_EQ(mes.MesGetChecksum(&sum), 1);
        EXPECT_EQ(sum, 0x1234ABCDull);
        // 0xA is binary 10 10, a pass for both sockets, and that enables them on the first site.
        // The second site has had no job, so its sockets read "Disable" below.
        ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(2), U32(0xA)}));
    }
    ASSERT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000400, StatusData({"First", ""}))), 0);
    ASSERT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000400, StatusData({"Second", "Busy"}))), 0);
    char buf[1024];
    ASSERT_EQ(mes.MesGetStatus(buf, sizeof buf), 1);
    // The text looks like JSON, but its socket objects have no keys, so a JSON parser would reject
    // it. It is therefore compared as a whole, character by character.
    const std::string expect = "[{\"Total:2;Pass:2;Fail:0\"}"
                               "{\"SiteSN\":\"DEV0001\",\"SlotNum\":\"2\",{\"index\":\"0\",\"status\":\"Second\"},"
                               "{\"index\":\"1\",\"status\":\"Busy\"}}"
                               "{\"SiteSN\":\"DEV0002\",\"SlotNum\":\"2\",{\"index\":\"0\",\"status\":\"Disable\"},"
                               "{\"index\":\"1\",\"status\":\"Disable\"}}]";
    EXPECT_EQ(std::string(buf), expect);
    // Reading twice gives the same text, so a read does not use up the last status. The older
    // "First" is no longer shown in either.
    ASSERT_EQ(mes.MesGetStatus(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), expect);
    std::memset(buf, 'x', sizeof buf);
    // The size includes the terminator. A size equal to the text's length is refused and the
    // buffer left as it was; one byte more is enough.
    EXPECT_EQ(mes.MesGetStatus(buf, int(expect.size())), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(mes.MesGetStatus(buf, int(expect.size()) + 1), 1);
    EXPECT_EQ(std::string(buf), expect);
    ASSERT_EQ(mes.MesGetStatusJson(buf, sizeof buf), 1);
    EXPECT_NE(std::string(buf).find("\"status\" : \"Second\""), std::string::npos);
    EXPECT_NE(std::string(buf).find("\"Total\" : 2"), std::string::npos);
}

TEST_F(HostLinkCore, ExportsBeforeStart)
{
    char buf[64] = "untouched";
    // The status and extended checksum calls answer 1 before a start but write nothing, so 1 alone
    // does not tell a caller that the buffer was filled. The programmer, report and project calls
    // answer 0, and no command goes out.
    EXPECT_EQ(mes.MesGetStatus(buf, sizeof buf), 1);
    EXPECT_EQ(mes.MesGetStatusJson(buf, sizeof buf), 1);
    EXPECT_EQ(mes.MesGetChecksumExtJson(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(mes.MesGetProgrammerInfo(buf, sizeof buf), 0);
    // Starts at -1 so that the 0 below must have been written by the call, even though the call
    // itself fails.
    int needed = -1;
    EXPECT_EQ(mes.MesGetReportJson(buf, sizeof buf, &needed), 0);
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(mes.MesLoadProject("/x.pyj"), 0);
    EXPECT_EQ(mes.MesSetProjectParameter("a", "b"), 0);
    EXPECT_EQ(mes.MesCreateProject("a", "b", "c", 1, 2), 0);
    EXPECT_TRUE(ctl.sent.empty());
    EXPECT_EQ(mes.MesStopService(), 1);
}

TEST_F(HostLinkCore, ResultTextHonoursTheSize)
{
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    // A size of 0 turns the size check off and the text is written in full. The caller's buffer
    // must then hold the longest possible text, which is 18 bytes with its terminator.
    EXPECT_EQ(mes.MesGetResult(buf, 0), 1);
    EXPECT_STREQ(buf, "ERROR 0");
    Start();
    // The smallest int gives the longest text. It is written as a subtraction because 2147483648
    // does not fit an int before the minus sign is applied.
    ctl.Fire("SetCreateProjResult", Cat({S("ALL"), U32(uint32_t(-2147483647 - 1))}));
    EXPECT_EQ(mes.MesGetResult(buf, 0), 1);
    EXPECT_STREQ(buf, "ERROR -2147483648");   // 17 characters and the terminator
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(mes.MesGetResult(buf, 17), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(mes.MesGetResult(buf, 18), 1);
    ctl.Fire("SetCreateProjResult", Cat({S("ALL"), U32(0)}));
    EXPECT_EQ(mes.MesGetResult(buf, 3), 1);
    EXPECT_STREQ(buf, "OK");
}

TEST_F(HostLinkCore, LoadWaitsForBothResults)
{
    Start();
    // The load's result comes late, from a thread of the test's own that
    // ends before the test does.
    std::thread lateResult;
    // The command returns at once and its result follows 300 ms later, so the load can succeed
    // only by waiting for the event. InitSiteEnv below answers from inside the command instead,
    // before any wait could begin.
    ctl.On("LoadProject", [&](connector::IConnectorCtlEvents&) {
        lateResult = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ctl.Fire("SetLoadResult", Cat({S("ALL"), U32(0)}));
        });
    });
    ctl.On("InitSiteEnv", [&](connector::IConnectorCtlEvents&) {
        // The data is a count, then a serial number and a code for each site. Code 0 initialises
        // the first site and 5 leaves the second one out, yet the load as a whole still answers 1.
        ctl.Fire("SetInitResult", Cat({{2}, S(kSiteA), U32(0), S(kSiteB), U32(5)}));
    });
    EXPECT_EQ(mes.MesLoadProject("/p/flash.pyj"), 1);
    // A std::thread that is destroyed while joinable ends the process. If LoadProject was never
    // sent, the thread is empty and join() would throw, hence the check.
    if (lateResult.joinable()) lateResult.join();
    auto sites = mes.SitesCopy();
    EXPECT_EQ(sites[0].initialised, 1);
    EXPECT_EQ(sites[1].initialised, 0);
    EXPECT_EQ(sites[1].initCode, 5);
    EXPECT_EQ(ctl.Named("LoadProject")[0].payload, S("/p/flash.pyj"));

    // A refused load does not initialise the sites.
    ctl.On("LoadProject", [&](connector::IConnectorCtlEvents&) { ctl.Fire("SetLoadResult", Cat({S("ALL"), U32(7)})); });
    EXPECT_EQ(mes.MesLoadProject("/p/flash.pyj"), 0);
    // The one InitSiteEnv is from the first load, so the refused load sent none.
    EXPECT_EQ(ctl.Named("InitSiteEnv").size(), 1u);
    char buf[32];
    mes.MesGetResult(buf, sizeof buf);
    EXPECT_STREQ(buf, "ERROR 7");
}

TEST_F(HostLinkCore, WaitsEndWhenTheServerIsGone)
{
    Start();
    // The server goes away during the command and no SetLoadResult will ever come, so the wait can
    // end only by noticing that the server no longer runs.
    ctl.On("LoadProject", [&](connector::IConnectorCtlEvents&) { ctl.running = false; });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mes.MesLoadProject("/p/flash.pyj"), 0);
    // The load's wait has no limit of its own: it ends with the server.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_NE(Log().find("MultiPylon Exited While Waiting LoadProject"), std::string::npos);
}

TEST_F(HostLinkCore, ProgrammerInformation)
{
    Start();
    // Answers each request according to its tag. The payload starts with the serial number, a zero
    // byte and the tag, lowest byte first.
    ctl.On("DoCustom", [&](connector::IConnectorCtlEvents&) {
        const SentCommand last = ctl.Named("DoCustom").back();
        const std::string devSN(reinterpret_cast<const char*>(last.payload.data()));
        // Each byte is widened before the shift. As a plain int, a top byte of 0x80 or more would
        // not fit after moving up 24 bits.
        const uint32_t tag = uint32_t(last.payload[devSN.size() + 1]) | uint32_t(last.payload[devSN.size() + 2]) << 8 |
                             uint32_t(last.payload[devSN.size() + 3]) << 16 |
                             uint32_t(last.payload[devSN.size() + 4]) << 24;
        if (tag == 0x20000403) {
            std::vector<uint8_t> d{2, 0, 0, 0};
            for (int i = 0; i < 2; ++i) {
                // Each record fills 64 bytes, so the short data is padded; otherwise the second
                // record would start in the wrong place. The limit of the second one is
                // 0xFFFFFFFF, which must be shown as the signed value -1.
                auto rec = Cat({U32(10 + i), U32(i == 0 ? 100 : uint32_t(-1)), U32(3), {0}});
                rec.resize(64, 0);
                d.insert(d.end(), rec.begin(), rec.end());
            }
            ctl.Fire("DoCustom", Custom(devSN, tag, d));
        } else if (tag == 0x20000501) {
            std::vector<uint8_t> d;
            // Eight numbers of two words each, low word first: 0xAB00 and 0 become the 16 digits
            // 000000000000AB00.
            for (int i = 0; i < 8; ++i) d = Cat({d, U32(0xAB00 + i), U32(0)});
            ctl.Fire("DoCustom", Custom(devSN, tag, d));
        }
    });
    char buf[4096];
    ASSERT_EQ(mes.MesGetProgrammerInfoJson(buf, sizeof buf), 1);
    const std::string text = buf;
    EXPECT_NE(text.find("\"SN\" : \"000000000000AB00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"limited\" : -1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"failcnt\" : 3"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SlotNum\" : 8"), std::string::npos) << text;   // the count before the refresh
    auto site = mes.SitesCopy()[0];
    EXPECT_EQ(site.socketCount, 2);
    // Two sockets are reported, but only bit 0 is set: the socket whose record has the limit -1 is
    // not counted as present.
    EXPECT_EQ(site.presentMask, 0x1u);
    // The adapter information never comes: the wait ends after its limit.
    ctl.On("DoCustom", nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mes.GetAdapterUID(kSiteA), -1);
    // The lower bound proves that the call really waited and did not give up at once. It also
    // makes this test run for about five seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
}

TEST_F(HostLinkCore, CustomTagsCutSocketCountsToEight)
{
    Start();
    ctl.Fire("SetJobResult", Cat({S(kSiteA), S("Program"), U32(8), U32(0xAAAA)}));   // all enabled
    std::vector<std::string> ten(10, "Ready");
    EXPECT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000400, StatusData(ten))), 0);
    // The counts of 10 and 12 match the data behind them, so the events are accepted, and only the
    // entries after the eighth are dropped. The eighth pair is 7 and 50, hence current is 7 in
    // skt[7].
    std::vector<uint8_t> info = U32(12);
    for (int i = 0; i < 12; ++i) info = Cat({info, U32(i), U32(50)});
    EXPECT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000401, info)), 0);
    auto site = mes.SitesCopy()[0];
    EXPECT_EQ(site.socketCount, 8);
    EXPECT_EQ(site.skt[7].current, 7);
    auto status = msgs.Named("StatusChange");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("\"SlotNum\" : 8"), std::string::npos) << status[0];
    EXPECT_NE(status[0].find("\"SKTIDX\" : 8"), std::string::npos) << status[0];
    EXPECT_EQ(status[0].find("\"SKTIDX\" : 9"), std::string::npos) << status[0];
}

TEST_F(HostLinkCore, UIDFetchedNeedsFetchedAndPassBits)
{
    Start();
    // The data is the UID length of 2 bytes, two mask bytes and then eight UIDs. 0x03 marks
    // sockets 1 and 2 but 0x01 only socket 1, so A00F is sent and A10F is not.
    std::vector<uint8_t> d = Cat({U16(2), {0x03}, {0x01}});
    for (int i = 0; i < 8; ++i) d = Cat({d, {uint8_t(0xA0 + i), 0x0F}});
    EXPECT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000302, d)), 0);
    auto uid = msgs.Named("UIDFetched");
    ASSERT_EQ(uid.size(), 1u);
    EXPECT_NE(uid[0].find("\"UID\" : \"A00F\""), std::string::npos) << uid[0];
    EXPECT_EQ(uid[0].find("A10F"), std::string::npos) << uid[0];
    // Data that ends early sends nothing and still answers 0.
    EXPECT_EQ(ctl.Fire("DoCustom", Custom(kSiteA, 0x20000302, Cat({U16(2), {1}, {1}, {1}}))), 0);
    EXPECT_EQ(msgs.Named("UIDFetched").size(), 1u);
}

TEST_F(HostLinkCore, PartitionTableValues)
{
    Start();
    dir.File("parts/table_a.ptb", "x");
    struct Case {
        std::string path;
        int result;
        std::string value;   // empty: nothing sent
    };
    // A plain path is passed on without looking for the file: one.ptb does not exist. A pattern
    // must match a file, whose full path is then sent. Backslashes are not taken as separators, so
    // the last pattern finds nothing.
    const Case cases[] = {
        {dir.str() + "/parts/one.ptb", 1, "{PTBFile}{" + dir.str() + "/parts/one.ptb}"},
        {dir.str() + "/parts/*.ptb", 1, "{PTBFile}{" + dir.str() + "/parts/table_a.ptb}"},
        {dir.str() + "/parts/*.bin", 0, ""},
        {dir.str() + "\\parts\\*.ptb", 0, ""},
    };
    for (const Case& c : cases) {
        // Commands of earlier cases stay in the control's list, so each case compares with the
        // count just before it.
        const size_t before = ctl.Named("SetProjectParamter").size();
        EXPECT_EQ(mes.MesLoadPartitionTable(c.path.c_str()), c.result) << c.path;
        auto sent = ctl.Named("SetProjectParamter");
        if (c.value.empty()) {
            EXPECT_EQ(sent.size(), before) << c.path;
        } else {
            ASSERT_EQ(sent.size(), before + 1) << c.path;
            EXPECT_EQ(sent.back().payload, Cat({S("PartitionTable"), S(c.value)})) << c.path;
        }
    }
}

TEST_F(HostLinkCore, ProjectInformationText)
{
    Start();
    ctl.Reply("GetProjectInfoExt", 0, Cat({S(""), S("C"), S("A"), S("M"), S("T"), S("P"), S("Q"), S("F"), U32(1), U32(1), U32(1)}));
    char buf[8] = "zz";
    int needed = -1;
    EXPECT_EQ(mes.MesGetProjectInfo(buf, 1, &needed), 1);   // no ninth text: an empty one
    EXPECT_EQ(needed, 0);
    EXPECT_STREQ(buf, "");
    unsigned long long sum = 77;
    // An empty checksum text makes the call fail and leaves the caller's variable alone, which the
    // 77 shows.
    EXPECT_EQ(mes.MesGetChecksum(&sum), 0);
    EXPECT_EQ(sum, 77u);
    ctl.Reply("GetProjectInfoExt", 0, Cat({S("1"), S("C"), S("A"), S("M"), S("T"), S("P"), S("Q"), S("F"), U32(8), U32(1), U32(1), S("info")}));
    EXPECT_EQ(mes.MesGetProjectInfo(buf, 4, &needed), 0);
    // needed is the length without the terminator, and it is set even when the buffer is too
    // small. For "info" it is 4, so a caller has to provide 5 bytes.
    EXPECT_EQ(needed, 4);
    EXPECT_EQ(mes.MesGetProjectInfo(buf, 5, &needed), 1);
    EXPECT_STREQ(buf, "info");
}

TEST(HostLinkSettings, SitesAutoMap)
{
    struct Case {
        const char* text;
        int result;
        SitesAutoMapList pairs;
    };
    // Text outside the angle brackets is skipped. An unclosed bracket, an empty name, an empty
    // number or a lacking comma fails the whole text, even when an earlier pair was good.
    const Case cases[] = {
        {"", 0, {}},
        {"<Site01,1><Site02,12>", 0, {{"Site01", 1}, {"Site02", 12}}},
        {"x<Site01,3> y", 0, {{"Site01", 3}}},
        {"<Site01,1><Site02,2", -1, {}},
        {"<,1>", -1, {}},
        {"<Site01,>", -1, {}},
        {"<Site01>", -1, {}},
    };
    for (const Case& c : cases) {
        SitesAutoMapList pairs;
        EXPECT_EQ(ParseSitesAutoMap(c.text, pairs), c.result) << c.text;
        // After a failure the contents of the list are not checked, so callers should not count on
        // it being empty.
        if (c.result == 0) {
            EXPECT_EQ(pairs, c.pairs) << c.text;
        }
    }
}

TEST(HostLinkSettings, LogLinesUpTo1022Characters)
{
    support::TempDir dir{"meslog"};
    CMesLog log;
    log.SetDebugOutput(false);
    ASSERT_TRUE(log.Open(dir / "meslog.txt"));
    const size_t prefix = std::strlen("[QJMES-MSG]");
    // The limit includes the prefix of 11 characters: 1011 letters make a line of exactly 1022,
    // and 1012 letters are one too many. The longer line is dropped whole, not cut, and the next
    // line is written as usual.
    log.Log("%s", std::string(1022 - prefix, 'a').c_str());
    log.Log("%s", std::string(1023 - prefix, 'b').c_str());
    log.Log("end");
    log.Close();
    const std::string text = support::ReadFile(dir / "meslog.txt");
    EXPECT_NE(text.find(std::string(1022 - prefix, 'a') + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find('b'), std::string::npos);
    EXPECT_NE(text.find("[QJMES-MSG]end\r\n"), std::string::npos);
    // A new open empties the file.
    ASSERT_TRUE(log.Open(dir / "meslog.txt"));
    log.Close();
    EXPECT_TRUE(support::ReadFile(dir / "meslog.txt").empty());
}

TEST_F(HostLinkCore, SocketEnableFile)
{
    // The alias is matched without regard to case and the first match wins, so Site01 gets 0x0F
    // from "site01". Text that is not hexadecimal gives 0xFF, a plain number is taken as it is,
    // and an alias not in the list gives -1.
    dir.File("mes/AdpEnConfig.Json",
             R"({"SiteSKTActive":[{"SiteAlias":"site01","Active":"0F"},{"SiteAlias":"Site01","Active":"01"},)"
             R"({"SiteAlias":"Site02","Active":"zz"},{"SiteAlias":"Site03","Active":5}]})");
    EXPECT_EQ(mes.AdpEnConfigMask("Site01"), 0x0F);
    EXPECT_EQ(mes.AdpEnConfigMask("Site02"), 0xFF);
    EXPECT_EQ(mes.AdpEnConfigMask("Site03"), 5);
    EXPECT_EQ(mes.AdpEnConfigMask("Site04"), -1);
    // The file is read again on each call, so the change shows without a restart. A top level that
    // is not an object gives -1.
    dir.File("mes/AdpEnConfig.Json", "[1,2]");
    EXPECT_EQ(mes.AdpEnConfigMask("Site01"), -1);
}

} // namespace
