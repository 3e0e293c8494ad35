// The command table and the site and status commands, run through the
// dispatcher against simulated programmers, with the client's callbacks
// recorded over Ice.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "common/CSerial.h"
#include "devlink/CPylonDev.h"
#include "devlink/CmdExchange.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteInfoReader.h"
#include "project/CProjInfo.h"
#include "support/DevMngTestUtil.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace rmttest;

namespace {

// Runs the commands against simulated programmers from the base fixture, three of them with two
// sockets each, and keeps the client's side in rig so that a test can compare answer, callbacks
// and what reached the programmer.
class Handlers : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sockets = 2; }
    void SetUp() override
    {
        DevMngTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before mng is used.
        if (HasFatalFailure()) return;
        // Network scanning alone is the starting point; the USB variant of the rescan test turns
        // both settings round.
        mng->m_cfg.ScanUSB = 0;
        mng->m_cfg.ScanNET = 1;
        app = std::make_unique<CIceServerApp>(*mng, GProjInfo());
        app->SetClient(rig.proxy);
    }
    void TearDown() override
    {
        // The app holds a reference to the device manager, so it must be gone before the base
        // fixture tears that down.
        app.reset();
        DevMngTest::TearDown();
    }
    CmdResult Do(const std::string& name, const std::vector<uint8_t>& request = {})
    {
        return app->DispatchCmd(name, Request(request));
    }
    // A request of strings and words in the client's character set.
    std::vector<uint8_t> Sn(const std::string& sn) { return Str(app->m_nCharCode, sn); }
    // The command's own network scan may end before a simulator slow to
    // answer on a busy machine is heard: every programmer is listed first.
    void ConnectAll()
    {
        if (mng->m_cfg.ScanNET == 1 && mng->m_cfg.ScanUSB == 0) {
            ASSERT_TRUE(ScanAll());
        }
        CmdResult r = Do("SiteScanAndConnect");
        ASSERT_EQ(r.retCode, 3);
    }
    // Decodes with the character set in force now, so lines recorded before a change of
    // m_nCharCode should be read or cleared first.
    std::vector<std::string> Outputs() { return rig.servant->OutputTexts(app->m_nCharCode); }
    static bool Has(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Gives null when the serial number is not connected. The raw pointer keeps nothing alive, so
    // it has to be fetched again after a site gets a new link.
    CPylonDev* Link(const std::string& sn)
    {
        SiteRef s = mng->FindSite(DEVLIST_CONNECTED, sn.c_str());
        return s ? s->Link().get() : nullptr;
    }

    ClientRig rig;
    std::unique_ptr<CIceServerApp> app;
};

TEST_F(Handlers, TableAndUnknownCommands)
{
    const auto& table = app->CmdTable();
    // The size and the first, 17th and last names pin the order of the table as well as its
    // contents.
    ASSERT_EQ(table.size(), 24u);
    EXPECT_EQ(table.front().name, "SiteScanAndConnect");
    EXPECT_EQ(table[16].name, "QueryStatus");
    EXPECT_EQ(table.back().name, "SetChipVID");

    // Differs from a known command in the case of one letter, which is enough for it to be
    // unknown. That is -1, apart from the -3 for a bad request and the -38 for a command that
    // failed.
    CmdResult r = Do("queryStatus");
    EXPECT_EQ(r.retCode, -1);
    EXPECT_EQ(r.dataSize, 0);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"Server Not Support Command=\"queryStatus\" yet"});
}

TEST_F(Handlers, EmptyAndTruncatedRequests)
{
    // No site is connected in this test, so -3 instead of -38 shows that the request is checked
    // before the serial number is looked up.
    for (const char* name : {"SiteDisconnect", "SetAdapterEn", "GetAdapterEn", "EnableSN", "SetSN", "QueryStatus",
                             "GetSktCounter", "GetSktInfoExt", "GetErrCode", "SetChipVID"}) {
        EXPECT_EQ(Do(name).retCode, -3) << name;
    }
    // dataSize beyond the bytes really sent, a word cut short: -3 and a
    // line, never an exception to Ice.
    CmdData lying{0, 100, {'A', 0}};
    EXPECT_EQ(app->DispatchCmd("GetErrCode", lying).retCode, -3);
    rig.servant->Clear();
    // Both commands want a 4-byte word after the serial number; here 1 and then 2 bytes of it
    // arrive.
    EXPECT_EQ(Do("EnableSN", Cat({Sn("PSIM0001"), {1}})).retCode, -3);
    EXPECT_EQ(Do("SetAdapterEn", Cat({Sn("PSIM0001"), {1, 0}})).retCode, -3);
    EXPECT_TRUE(Has(Outputs(), "Server Command=\"EnableSN\": the request ends inside a field"));
    EXPECT_TRUE(Has(Outputs(), "Server Command=\"SetAdapterEn\": the request ends inside a field"));
    // An odd byte after the aliases in UTF-16: refused, not read for ever.
    app->m_nCharCode = 2;
    EXPECT_EQ(Do("SiteScanAndConnect", Cat({Sn("Sim01"), {'x'}})).retCode, -3);
}

TEST_F(Handlers, ScanConnectAndDisconnect)
{
    // The whole cycle runs under two character sets. It ends with no site connected, so the second
    // round starts from the same state as the first.
    for (int cs : {0, 2}) {
        SCOPED_TRACE(cs);
        app->m_nCharCode = cs;
        CmdResult r = Do("SiteScanAndConnect");
        ASSERT_EQ(r.retCode, 3);
        EXPECT_EQ(r.data, Cat({Sn("PSIM0001"), Sn("ZT4700"), Sn("Sim01"), Sn("PSIM0002"), Sn("ZT4700"), Sn("Sim02"),
                               Sn("PSIM0003"), Sn("ZT4700"), Sn("Sim03")}));
        EXPECT_EQ(r.dataSize, int(r.data.size()));

        // The first serial number is unknown: the second is still released.
        rig.servant->Clear();
        // The request starts with a byte for the number of serial numbers, then lists them. One
        // failure makes the whole answer -38 without stopping the walk, so 3 connected sites
        // become 2.
        r = Do("SiteDisconnect", Cat({{2}, Sn("NOPE"), Sn("PSIM0002")}));
        EXPECT_EQ(r.retCode, -38);
        EXPECT_EQ(Outputs(), std::vector<std::string>{"Can't find DevSN=NOPE in the connected queue"});
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 2u);
        EXPECT_EQ(Do("SiteDisconnect", Cat({{2}, Sn("PSIM0001"), Sn("PSIM0003")})).retCode, 0);
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
    }
    // By alias: only the named sites.
    app->m_nCharCode = 1;
    CmdResult r = Do("SiteScanAndConnect", Cat({Sn("Sim01"), Sn("Sim03")}));
    EXPECT_EQ(r.retCode, 2);
    EXPECT_EQ(r.data, Cat({Sn("PSIM0001"), Sn("ZT4700"), Sn("Sim01"), Sn("PSIM0003"), Sn("ZT4700"), Sn("Sim03")}));
}

// The aliases in their order: a missing or doubled alias ends the walk with
// -38 and no data; what was connected before it stays connected.
TEST_F(Handlers, NamedScanStopsAtTheFirstAliasNotFound)
{
    // The index counts from 0, so this renames PSIM0003, and Sim01 now stands for PSIM0001 and
    // PSIM0003.
    sim.Site(2).SetAlias("Sim01");   // Sim01 now names two sites
    struct Case {
        std::vector<std::string> aliases;
        int ret;
        std::vector<std::string> connected;
        std::vector<const char*> lines;
    } cases[] = {
        {{"Sim02", "Nobody", "Sim01"}, -38, {"PSIM0002"},
         {"Can't find the site=Nobody, please check the site is connected",
          "SiteAlias=Sim02 are connected automatically"}},
        // A site the program holds already is no failure.
        {{"Sim02"}, 1, {"PSIM0002"}, {}},
        {{"Nobody"}, -38, {},
         {"Can't find the site=Nobody, please check the site is connected",
          "No sites are connected automatically, please check whether the device is connected"}},
        {{"Sim01", "Sim02"}, -38, {}, {"Find the site=Sim01 has more than one site coordinated"}},
    };
    // The rows depend on their order: the second expects PSIM0002 to be still connected from the
    // first. Sites are released just for rows that expect none connected at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aliases.front());
        std::vector<uint8_t> request;
        for (const std::string& a : c.aliases) request = Cat({request, Sn(a)});
        if (c.connected.empty()) mng->ReleaseAll();
        logs.Clear();
        // In the first row Sim02 is connected, Nobody ends the walk and Sim01 is not reached, so
        // its doubled alias is not reported. In the last row Sim01 comes first, so Sim02 stays
        // unconnected.
        CmdResult r = Do("SiteScanAndConnect", request);
        EXPECT_EQ(r.retCode, c.ret);
        if (c.ret < 0) {
            EXPECT_EQ(r.dataSize, 0);
        }
        std::vector<std::string> sns;
        for (const SiteRef& s : mng->SnapshotSites(DEVLIST_CONNECTED)) sns.push_back(s->strSN.str());
        EXPECT_EQ(sns, c.connected);
        for (const char* line : c.lines) EXPECT_TRUE(logs.Has(line)) << line;
        // Sites found by the scan but not connected must not stay behind in the scanned list,
        // whether the walk succeeded or not.
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
    }
}

TEST_F(Handlers, AdapterEnables)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    CmdResult r = Do("GetAdapterEn", Sn("PSIM0001"));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, U32(0xFF));   // the model's eight sockets
    EXPECT_EQ(r.dataSize, 4);

    // Mask 0 is refused and changes nothing.
    EXPECT_EQ(Do("SetAdapterEn", Cat({Sn("PSIM0001"), U32(0)})).retCode, -38);
    EXPECT_EQ(Do("GetAdapterEn", Sn("PSIM0001")).data, U32(0xFF));
    // 0x05 turns on sockets 0 and 2 of this programmer. The mask belongs to one site: PSIM0002
    // still reads 0xFF afterwards.
    EXPECT_EQ(Do("SetAdapterEn", Cat({Sn("PSIM0001"), U32(0x05)})).retCode, 0);
    EXPECT_EQ(Do("GetAdapterEn", Sn("PSIM0001")).data, U32(0x05));
    EXPECT_EQ(Do("GetAdapterEn", Sn("PSIM0002")).data, U32(0xFF));

    rig.servant->Clear();
    EXPECT_EQ(Do("SetAdapterEn", Cat({Sn("NOPE"), U32(1)})).retCode, -38);
    EXPECT_EQ(Do("GetAdapterEn", Sn("NOPE")).retCode, -38);
    // One line for each of the two refused commands, so the client sees a reason beside the -38.
    EXPECT_EQ(Outputs().size(), 2u);
}

TEST_F(Handlers, SerialNumbers)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    rig.servant->Clear();
    // The block is refused until EnableSN has been sent for this very site, and the line names the
    // site.
    EXPECT_EQ(Do("SetSN", Cat({Sn("PSIM0001"), {1, 2, 3}})).retCode, -38);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"Please enable the SN for PSIM0001 first"});

    EXPECT_EQ(Do("EnableSN", Cat({Sn("PSIM0001"), U32(1)})).retCode, 0);
    // The mode kept on the link is what tells a later command that serial numbers are on: 4 after
    // enabling, 0 after disabling.
    EXPECT_EQ(Link("PSIM0001")->m_dwSNMode, 4u);
    // The simulator's list of received commands is the proof that a call did or did not reach the
    // programmer.
    const size_t before = sim.Site(0).Commands().size();
    // Already on: nothing is sent.
    EXPECT_EQ(Do("EnableSN", Cat({Sn("PSIM0001"), U32(1)})).retCode, 0);
    EXPECT_EQ(sim.Site(0).Commands().size(), before);

    // 0xFC00 is 64512, so this block of 64511 bytes is the largest that is sent.
    std::vector<uint8_t> block(0xFC00 - 1, 0x5A);
    EXPECT_EQ(Do("SetSN", Cat({Sn("PSIM0001"), block})).retCode, 0);
    auto cmds = sim.Site(0).Commands();
    ASSERT_FALSE(cmds.empty());
    // The block travels as command 35. Its parameter is as long as the block alone, so the serial
    // number that names the site is not passed on.
    EXPECT_EQ(cmds.back().cmd, 35u);
    EXPECT_EQ(cmds.back().param.size(), block.size());

    // 64,512 bytes or more: not sent, three lines, and a failure.
    rig.servant->Clear();
    // One byte more reaches the limit of 64512 exactly. The different first and last bytes tell
    // the two printed groups apart.
    block.push_back(0x01);
    block[0] = 0x11;
    EXPECT_EQ(Do("SetSN", Cat({Sn("PSIM0001"), block})).retCode, -38);
    // Compares with the list taken after the good block, so the oversized one added no command.
    EXPECT_EQ(sim.Site(0).Commands().size(), cmds.size());
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"Multi Set SN DataSize=64512",
                                                   "BYTE[0-7]=11 5A 5A 5A 5A 5A 5A 5A",
                                                   "Last BYTE[0-7]=5A 5A 5A 5A 5A 5A 5A 01"}));

    EXPECT_EQ(Do("EnableSN", Cat({Sn("PSIM0001"), U32(0)})).retCode, 0);
    EXPECT_EQ(Link("PSIM0001")->m_dwSNMode, 0u);
}

TEST_F(Handlers, StatusCountersAndVersion)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    CmdResult r = Do("GetVersion");
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0x24, 0, 0, 0}));

    r = Do("QueryStatus", Sn("PSIM0002"));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, U32(0));

    SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0002");
    ASSERT_TRUE(site);
    // The codes are put straight into the site's record, and GetErrCode answers from there: the
    // socket count, then that many codes.
    site->sktErrCode[0] = 0x4000;
    site->sktErrCode[1] = 0x2074;
    r = Do("GetErrCode", Sn("PSIM0002"));
    EXPECT_EQ(r.retCode, 0);
    std::vector<uint8_t> want = U32(site->sktCount);
    for (int i = 0; i < site->sktCount; ++i) want = Cat({want, U32(site->sktErrCode[i])});
    EXPECT_EQ(r.data, want);

    progsim::SimAdapter a;
    // The leading zero digits are deliberate test data: the JSON must print the number as 16 hex
    // digits, padded on the left.
    a.serial = 0x00AB00CD12345678ull;
    a.current = 17;
    a.limit = 5000;
    a.failCount = 2;
    sim.Site(1).SetAdapter(0, a);
    // The same object is reused, so the limit of 5000 carries over to the second adapter and shows
    // up in both answers.
    a.serial = 0x1ull;
    a.current = 3;
    a.failCount = 0;
    sim.Site(1).SetAdapter(1, a);
    rig.servant->Clear();
    r = Do("GetSktCounter", Sn("PSIM0002"));
    EXPECT_EQ(r.retCode, 0);
    // The adapter count comes first, then current count and limit for each adapter. The fail count
    // is not part of this answer; GetSktInfoExt reports it.
    EXPECT_EQ(r.data, Cat({U32(2), U32(17), U32(5000), U32(3), U32(5000)}));
    // The answer stays local: nothing went to the client.
    EXPECT_TRUE(rig.servant->Named("DoCustom").empty());

    r = Do("GetSktInfoExt", Sn("PSIM0002"));
    EXPECT_EQ(r.retCode, 0);
    const std::string json =
        "{\n   \"AdapterCnt\" : 2,\n   \"SktInfo\" : [\n      {\n         \"CurrentCnt\" : 17,\n"
        "         \"FailCnt\" : 2,\n         \"ID\" : \"00AB00CD12345678\",\n         \"Index\" : 1,\n"
        "         \"LimitedCnt\" : 5000\n      },\n      {\n         \"CurrentCnt\" : 3,\n         \"FailCnt\" : 0,\n"
        "         \"ID\" : \"0000000000000001\",\n         \"Index\" : 2,\n         \"LimitedCnt\" : 5000\n      }\n"
        "   ]\n}\n";
    // The text goes out with its closing zero, and its Index counts from 1 where SetAdapter counts
    // from 0.
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), json + '\0');
    EXPECT_TRUE(rig.servant->Named("DoCustom").empty());

    EXPECT_EQ(Do("QueryStatus", Sn("NOPE")).retCode, -38);
    EXPECT_EQ(Do("GetSktInfoExt", Sn("NOPE")).retCode, -38);
}

TEST_F(Handlers, JobResultJsonIsRawLocalBytes)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    // UTF-16 is chosen on purpose: if the JSON were converted like other strings, its plain
    // letters would bring zero bytes with them.
    app->m_nCharCode = 2;
    SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    ASSERT_TRUE(site);
    // Limits the report to the two sockets whose codes are set below, whatever count the site had.
    site->sktCount = 2;
    site->sktErrCode[0] = 0x4000;
    site->sktErrCode[1] = 0x2074;
    app->SetJobResultExt_Json(2, "PSIM0001", "Program", 0x9, 1, 1);
    auto calls = rig.servant->Named("SetJobResultExt_Json");
    ASSERT_EQ(calls.size(), 1u);
    const std::string text(calls[0].data.begin(), calls[0].data.end());
    // The text is made from the whole payload, so this also shows that no closing zero is sent,
    // unlike in GetSktInfoExt's answer.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("\"DevSN\":\t\"PSIM0001\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"AdpResult\":\t\"0x9\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"ErrCode\":\t\"0x4000\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"ErrMsg\":\t\"Do cmd pass\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"ErrCode\":\t\"0x2074\""), std::string::npos) << text;

    // An unknown site: "GetErrCode failed" and an empty payload.
    rig.servant->Clear();
    // The client still gets its callback for a site that cannot be found, so it is not left
    // waiting for a result.
    app->SetJobResultExt_Json(1, "NOPE", "Program", 0x1, 1, 0);
    calls = rig.servant->Named("SetJobResultExt_Json");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].data.empty());
}

TEST_F(Handlers, InitSiteEnvWithoutProject)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    // Starting the job succeeds even though no project is loaded. The failure is reported per site
    // in the callback, as the word 0xFFFFFFFF.
    EXPECT_EQ(Do("InitSiteEnv").retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetInitResult"));
    auto calls = rig.servant->Named("SetInitResult");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data, Cat({{3}, Str(0, "PSIM0001"), U32(0xFFFFFFFF), Str(0, "PSIM0002"), U32(0xFFFFFFFF),
                                  Str(0, "PSIM0003"), U32(0xFFFFFFFF)}));
}

TEST_F(Handlers, InitSiteEnvHoldsTheProjectJobSlot)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    CProjInfo project;
    // With a project path set, the job gets past the check for a loaded project and reaches the
    // downloader installed below.
    project.m_strProjFilePath = "demo.pyj";
    CIceServerApp server(*mng, project);
    server.SetClient(rig.proxy);
    std::atomic<bool> release{false};
    std::atomic<int> entered{0};
    // Stands in for the real download and holds the job inside it until release is set, which
    // keeps the job slot taken for as long as the test needs.
    mng->SetProjectDownloader([&](CPylonDev* link, CProjInfo&) {
        ++entered;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // All calls return 0, but one site alone is marked as downloaded. The result sent to the
        // client follows this mark: 0 for PSIM0002, 0xFFFFFFFF for the other two.
        if (link->GetSite()->strSN == "PSIM0002") link->GetSite()->dwProjDownloaded = 1;
        return 0;
    });
    EXPECT_EQ(server.DispatchCmd("InitSiteEnv", Request({})).retCode, 0);
    // Waits until the first job is truly inside the downloader, so that the second request meets a
    // running job. The ASSERT after it catches a wait that ran out.
    support::WaitUntil([&] { return entered != 0; });
    ASSERT_GT(entered.load(), 0);
    rig.servant->Clear();
    EXPECT_EQ(server.DispatchCmd("InitSiteEnv", Request({})).retCode, -38);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"Work thread for InitSiteEnv create failed",
                                                   "A project job is still running"}));
    // Has to come before the wait for SetInitResult, as the job cannot finish while the downloader
    // is held.
    release = true;
    ASSERT_TRUE(rig.servant->WaitFor("SetInitResult"));
    auto calls = rig.servant->Named("SetInitResult");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data, Cat({{3}, Str(0, "PSIM0001"), U32(0xFFFFFFFF), Str(0, "PSIM0002"), U32(0),
                                  Str(0, "PSIM0003"), U32(0xFFFFFFFF)}));
    // The slot is free again once the job has ended.
    support::WaitUntil([&] { return server.DispatchCmd("InitSiteEnv", Request({})).retCode == 0; });
    // The last successful request started one more job. It is stopped before the downloader is
    // removed, because the downloader refers to variables of this test.
    server.m_projThread.Stop();
    mng->SetProjectDownloader(nullptr);
}

TEST_F(Handlers, TheNextProjectCommandIsTakenFromInsideTheResultCallback)
{
    // The load's job is still inside its SetLoadResult callback when the
    // client asks for the next job: the slot is already free.
    app->SetCallbackTimeout(3000);
    // Starts at 1, a value that is neither success nor refusal, so a callback that was not made
    // cannot pass for a good answer.
    std::atomic<int> initAnswer{1};
    // The hook sends InitSiteEnv from within the client's own callback, while the load job is
    // still waiting for that callback to return.
    rig.servant->SetOnCall([&](const std::string& name) {
        if (name == "SetLoadResult") initAnswer = app->DispatchCmd("InitSiteEnv", Request({})).retCode;
    });
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    // The file does not exist, yet the command answers 0: it only starts the job, and
    // SetLoadResult is sent for a failed load too.
    EXPECT_EQ(Do("LoadProject", Sn("/no/such/project.pyj")).retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetInitResult", 10000));
    EXPECT_EQ(initAnswer.load(), 0);
    // Taken, not refused: the only lines are the job's own, each site failed
    // for want of a project.
    const std::vector<std::string> lines = rig.servant->OutputTexts();
    // One line per connected site. A refused InitSiteEnv would have reported that the work thread
    // could not be created and that a project job is still running.
    EXPECT_EQ(lines.size(), mng->SiteCountOf(DEVLIST_CONNECTED));
    for (const std::string& line : lines)
        EXPECT_NE(line.find("] Init Failed, No project is loaded, Please load project first!"), std::string::npos)
            << line;
    // The hook refers to a local variable, so it is taken out before the test returns.
    rig.servant->SetOnCall(nullptr);
}

TEST_F(Handlers, SetChipVID)
{
    app->m_nCharCode = 1;
    // Text that is not JSON gives -1 and is echoed to the client before the result line. An empty
    // request fails earlier with -3, so there is no text to echo.
    CmdResult r = Do("SetChipVID", Str(1, "not json"));
    EXPECT_EQ(r.retCode, -1);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"HandleSetChipVID Serial string :not json",
                                                   "Execute HandleSetChipVID  , Ret=-1"}));
    rig.servant->Clear();
    EXPECT_EQ(Do("SetChipVID").retCode, -3);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"Execute HandleSetChipVID  , Ret=-3"});
}

} // namespace

// A programmer whose answer starts with a package that is no package: its
// link is closed and detached. Every rescan finds the programmer again by
// its serial number and gives it back its own record; it is never listed
// twice, and InitSiteEnv counts it once. The programmers are found on the
// network, or on USB.
class RescanHandlers : public Handlers, public ::testing::WithParamInterface<bool> {};

TEST_P(RescanHandlers, AProgrammerWhoseLinkClosedIsOneRecordAfterRescans)
{
    const bool onUsb = GetParam();
    int device = 0;
    if (onUsb) {
        mng->m_cfg.ScanUSB = 1;
        mng->m_cfg.ScanNET = 0;
        // Plugs each simulator in under a device path of its own and remembers the first one's id,
        // which is needed to unplug it later.
        for (size_t i = 0; i < sim.SiteCount(); ++i) {
            const int id = PlugUsb(i, "\\Device\\USBPDO-" + std::to_string(i + 1));
            if (i == 0) device = id;
        }
    }
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    const std::string sn = sim.Site(0).SerialNumber();
    // Holding the record itself lets later checks compare identity: a new record with the same
    // serial number would not be equal.
    const SiteRef record = mng->FindSite(DEVLIST_CONNECTED, sn.c_str());
    ASSERT_NE(record, nullptr);
    if (onUsb) {
        // Taken off the bus: its pipes fail. It comes back at another place.
        usb.Unplug(device);
    } else {
        // Garbage (a whole package under a wrong signature), then a valid answer.
        sim.Site(0).SetHandler(16, [](progsim::Exchange& ex) {
            std::vector<uint8_t> garbage(27, 0);
            garbage[0] = 'X';
            garbage[1] = 'Y';
            garbage[4] = 27;
            garbage[6] = 1;
            garbage[7] = 4;
            garbage[11] = 1;
            garbage[19] = 4;
            garbage[25] = 0xAA;
            garbage[26] = 0x55;
            ex.SendRaw(garbage);
            ex.Answer(0);
        });
    }
    CPylonDev* link = Link(sn);
    ASSERT_NE(link, nullptr);
    // The failed command detaches the link but leaves the record among the connected sites, marked
    // as lost.
    EXPECT_LT(DoCmd(16, link, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(link->IsDetached());
    EXPECT_TRUE(record->IsLinkLost());
    EXPECT_EQ(GetSiteStateText(record.get()), "Detached");
    // The programmer is idle again once it has seen the connection go.
    support::WaitUntil([&] { return sim.Site(0).HostStatus() == 0; });
    ASSERT_EQ(sim.Site(0).HostStatus(), 0u);
    // The new path differs from the one before, so the match must rest on the serial number, not
    // on where the device is plugged in.
    if (onUsb) PlugUsb(0, "\\Device\\USBPDO-9");

    // Found again but its connect fails (the site information is refused):
    // the record stays the connected one, still lost, not a second copy.
    sim.Site(0).SetHandler(15, [](progsim::Exchange& ex) { ex.Answer(5); });
    // The return code is not checked here; what matters is that the list keeps 3 entries and the
    // same record after a failed reconnect.
    Do("SiteScanAndConnect");
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 3u);
    EXPECT_EQ(mng->FindSite(DEVLIST_CONNECTED, sn.c_str()), record);
    EXPECT_TRUE(record->IsLinkLost());
    // Takes the refusal away so that the rounds below can connect, after the programmer has become
    // idle again.
    sim.Site(0).SetHandler(15, nullptr);
    support::WaitUntil([&] { return sim.Site(0).HostStatus() == 0; });

    // The first round gives the record its new link. The later ones find the programmer already
    // connected and must neither add a copy nor lose it; the answer counts all three sites each
    // time.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Do("SiteScanAndConnect").retCode, 3);
        const SiteList connected = mng->SnapshotSites(DEVLIST_CONNECTED);
        EXPECT_EQ(connected.size(), 3u);
        EXPECT_EQ(std::count_if(connected.begin(), connected.end(),
                                [&](const SiteRef& s) { return s && s->strSN == sn.c_str(); }),
                  1);
        EXPECT_EQ(mng->FindSite(DEVLIST_CONNECTED, sn.c_str()), record);
        EXPECT_FALSE(record->IsLinkLost());
    }
    // The programmer answers on its new link.
    sim.Site(0).SetHandler(16, [](progsim::Exchange& ex) { ex.Answer(0, {}, {0, 0, 0, 0}); });
    EXPECT_EQ(DoCmd(16, Link(sn), nullptr, 0, nullptr), 0);

    rig.servant->Clear();
    EXPECT_EQ(Do("InitSiteEnv").retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetInitResult"));
    auto calls = rig.servant->Named("SetInitResult");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_FALSE(calls[0].data.empty());
    EXPECT_EQ(calls[0].data[0], 3);
    int listed = 0;
    const std::vector<uint8_t> name = Str(0, sn);
    // Slides over the raw payload and counts where the encoded serial number, closing included,
    // matches. The bound keeps the comparison from running past the end.
    for (size_t i = 0; i + name.size() <= calls[0].data.size(); ++i)
        if (std::equal(name.begin(), name.end(), calls[0].data.begin() + long(i))) ++listed;
    EXPECT_EQ(listed, 1);
}

// Runs the rescan test twice, with false for the network and true for USB, and names the runs
// accordingly.
INSTANTIATE_TEST_SUITE_P(Handlers, RescanHandlers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "Usb" : "Network"; });
