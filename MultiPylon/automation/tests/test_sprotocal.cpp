// The SProtocal link against the automation-application stand-in, on
// ports of their own.
#include "automation/AutomaticFactory.h"
#include "automation/CAutoSProtocal.h"
#include "autoapp/AutoAppStub.h"
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using autoapp::Ack;
using autoapp::AutoAppStub;
using autoapp::Bytes;
using autoapp::MakeFrame;

namespace {

// The callback gets no test pointer, so the JSON reaches it through this global. It keeps its
// value from one test to the next, so a test sets it before it calls TellDevReady.
std::string g_siteJson;

int SiteJson(CDevMng*, CString& out)
{
    out = g_siteJson;
    return 0;
}

// The sites text is pasted in raw: the caller joins several Site() results with commas itself. The
// adapter number matters because 8 turns on the swapping of the socket halves.
std::string SiteJsonText(int adapterNum, const std::string& sites)
{
    return "{\"ProjInfo\":{\"AdapterNum\":" + std::to_string(adapterNum) + "},\"SiteReady\":[" + sites + "]}";
}

// sktRdy is hexadecimal text, so "0F" stands for 0x0F, the mask that later shows up in a record's
// adapterInput or in a PD63 byte.
std::string Site(const std::string& alias, int envReady, const std::string& sktRdy)
{
    return "{\"SiteSN\":\"SN-" + alias + "\",\"SiteAlias\":\"" + alias + "\",\"SiteEnvRdy\":" +
           std::to_string(envReady) + ",\"SKTRdy\":\"" + sktRdy + "\"}";
}

struct SProtocalLink : ::testing::Test {
    support::TempDir dir{"sproto"};
    support::LogCapture log;
    AutoAppStub app;
    std::unique_ptr<CAutoSProtocal> link;

    // Both files lie in the fixture's temporary directory, and SetAppDir comes last so that the
    // application directory already holds them when it is switched.
    void Configure(const std::string& siteMap, int maxSites = 9, int swap = 1)
    {
        dir.File("mes/HostLink.ini", "[Config]\nWaitcylinderUp=0\nSwapSKT1234_5678=" + std::to_string(swap) +
                                         "\nMAXSiteNum=" + std::to_string(maxSites) + "\n");
        dir.File("MultiCfg.ini", "[AutoSiteMap]\nSiteMap=" + siteMap + "\n");
        SetAppDir(dir.str());
    }
    // Opens the link towards the stand-in, hands it the task and builds the
    // site table.
    void Open(const std::string& siteMap = "<Sim01,1><Sim02,2>", int maxSites = 9, const char* machType = "PA-200")
    {
        // The settings come before the link is created, so whatever it reads from the application
        // directory is this test's own.
        Configure(siteMap, maxSites);
        std::string error;
        // Port 0 lets the system pick free ports, which is why AppPort and TaskPort are asked for
        // only after Start. ASSERT macros need a function returning void, so Open reports through
        // them and not by a result.
        ASSERT_TRUE(app.Start(0, 0, &error)) << error;
        link = std::make_unique<CAutoSProtocal>(nullptr);
        // The link's own listener also takes a free port; ProgramPort reads back which one it got.
        link->Transport().m_local.m_port = 0;
        link->Transport().m_autoApp.m_port = app.AppPort();
        SProtocalSettings tcp;
        tcp.address = "127.0.0.1";
        tcp.port = app.TaskPort();
        tcp.machType = machType;
        // The default machine type is in this list, so the task text is transferred. A test that
        // passes a type outside the list gets the empty task instead.
        tcp.needTaskMachTypes = {"PA-200", "PA-500"};
        ASSERT_EQ(link->Open(2, &tcp), 0);
        // A successful Open is not enough for IsOpen: it stays 0 until SetTask has been accepted
        // and only then turns 1.
        EXPECT_EQ(link->IsOpen(), 0);
        ASSERT_EQ(link->SetTask("T1,Lot7,1000"), 0);
        EXPECT_EQ(link->IsOpen(), 1);
        EXPECT_EQ(link->QuerySiteEn(), 0);
        link->SetSiteInfoCallback(&SiteJson, nullptr);
    }
    int ProgramPort() { return link->Transport().GetServerPort(); }
    // Looks a record up by its site index, not by its place in the table. An index that is not
    // mapped gives a default record, so the comparison in the test fails without a crash.
    CAutoSProtocal::SiteRecord Record(int index)
    {
        for (const auto& r : link->Sites())
            if (r.index == index) return r;
        return {};
    }
};

} // namespace

TEST(SProtocalSiteMap, ReadsEntriesAndRefusesBrokenOnes)
{
    // The records column counts what is left in the vector even when the result is -1: entries
    // read before the broken one stay, as in "<S1,1><S2>", which fails but keeps one. Text between
    // a closing and the next opening bracket is skipped.
    struct Case {
        const char* text;
        int result;
        size_t records;
    } cases[] = {
        {"", 0, 0},
        {"<S1,1><S2,2>", 0, 2},
        {"<S1,12>junk<S2,300>", 0, 2},
        {"<S1,1", -1, 1 - 1},
        {"<S1,1><S2>", -1, 1},
        {"<,1>", -1, 0},
        {"<S1,>", -1, 0},
        {"S1,1>", -1, 1},
    };
    for (const Case& c : cases) {
        std::vector<CAutoSProtocal::SiteRecord> records;
        EXPECT_EQ(CAutoSProtocal::ParseSiteMap(c.text, records), c.result) << c.text;
        EXPECT_EQ(records.size(), c.records) << c.text;
    }
    std::vector<CAutoSProtocal::SiteRecord> records;
    ASSERT_EQ(CAutoSProtocal::ParseSiteMap("<Sim01,12><Sim02,300>", records), 0);
    EXPECT_EQ(records[0].alias, CString("Sim01"));
    EXPECT_EQ(records[0].index, 12);
    // The index is kept to its low byte: 300 - 256 gives 44.
    EXPECT_EQ(records[1].index, 300 & 0xFF);
}

TEST_F(SProtocalLink, SiteTableGivesIndexTextsAsAutomaticNames)
{
    Open("<S1,1><S2,2>");
    const auto sites = link->Sites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].indexText, CString("1"));
    EXPECT_EQ(sites[1].indexText, CString("2"));
    // The lookup goes by the index text and compares it as text, not as a number: "2" finds site
    // 2, while "02" finds nothing and gives 0.
    EXPECT_EQ(link->GetSiteIdxByAlias("2"), 2);
    EXPECT_EQ(link->GetSiteIdxByAlias("02"), 0);
    // Starting from "x" shows that the call empties the string and does not merely leave it alone.
    CString name = "x";
    link->GetAliasBySiteIdx(name, 2);
    EXPECT_TRUE(name.IsEmpty());
}

TEST_F(SProtocalLink, UnclosedSiteMapLeavesAnEmptyTable)
{
    // Open's own checks still have to pass here: a refused site map is logged and leaves no sites,
    // but it does not stop the link from opening.
    Open("<S1,1");
    EXPECT_TRUE(log.Has("Get GetSiteAutoMap Failed", LOG_ERROR));
    EXPECT_TRUE(link->Sites().empty());
}

// PD63 after the sites' JSON, then the task text; results go out as PD67
// with the socket halves swapped only for eight-adapter projects.
TEST_F(SProtocalLink, ReadinessTaskAndResultsReachTheApplication)
{
    Open();
    // With eight adapters Sim01's 0F goes out as F0. Sim02 reports FF, but its environment is not
    // ready, so its byte must be 0.
    g_siteJson = SiteJsonText(8, Site("Sim01", 1, "0F") + "," + Site("Sim02", 0, "FF"));
    EXPECT_EQ(link->TellDevReady(""), 0);
    const auto pd63 = app.Frames(0x63);
    ASSERT_EQ(pd63.size(), 1u);
    EXPECT_TRUE(pd63[0].sumOk);
    // One byte per possible site, nine by MAXSiteNum, with site n at position n - 1. Sites without
    // an entry in the map stay 0.
    EXPECT_EQ(pd63[0].data, (Bytes{0xF0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(app.Tasks(), std::vector<std::string>{"T1,Lot7,1000"});
    EXPECT_EQ(Record(1).siteSN, CString("SN-Sim01"));
    EXPECT_TRUE(log.Has("Site[Sim02] EnvInit Fail, Tell AutoApp Not Ready"));

    EXPECT_EQ(link->SetDoneSite(1, 0x0F, 0xFF), 0);
    // The swap follows the adapter number of the latest JSON. The first result went out under 8
    // adapters, so 0x0F became 0xF0; after this JSON with 1 adapter the same 0x0F leaves
    // unchanged, although the ini file still has the swap switched on.
    g_siteJson = SiteJsonText(1, Site("Sim01", 1, "01"));
    EXPECT_EQ(link->TellDevReady(""), 0);
    EXPECT_EQ(link->SetDoneSite(2, 0x0F, 0xFF), 0);
    const auto pd67 = app.Frames(0x67);
    ASSERT_EQ(pd67.size(), 2u);
    EXPECT_EQ(pd67[0].data, (Bytes{1, 0xF0}));
    EXPECT_EQ(pd67[1].data, (Bytes{2, 0x0F}));
    EXPECT_EQ(app.Frames(0x63).back().data[0], 0x01);
}

TEST_F(SProtocalLink, TaskRefusalFailsTheReadinessAfterAnAcknowledgedPD63)
{
    Open();
    // The reply is a character, so '1' appears in the log as 0x31.
    app.SetTaskReply('1');
    g_siteJson = SiteJsonText(1, Site("Sim01", 1, "03"));
    EXPECT_EQ(link->TellDevReady(""), -1);
    // The frame had already gone out when the task was refused, and the failure neither repeats it
    // nor follows it with another.
    EXPECT_EQ(app.Frames(0x63).size(), 1u);
    EXPECT_TRUE(log.Has("Set Task Data Failed, ErrCode From AutoApp=0x31 [1]", LOG_ERROR));
}

TEST_F(SProtocalLink, UnmappedAliasStopsBeforePD63AndTheTask)
{
    Open();
    // The mapped site stands first on purpose: its values are applied before the unknown alias
    // ends the call.
    g_siteJson = SiteJsonText(1, Site("Sim01", 1, "03") + "," + Site("Other", 1, "03"));
    EXPECT_EQ(link->TellDevReady(""), -1);
    EXPECT_TRUE(log.Has("Other站点初始化完成"));
    EXPECT_TRUE(app.Frames().empty());
    EXPECT_TRUE(app.Tasks().empty());
    EXPECT_EQ(Record(1).adapterInput, 0x03);   // the elements before it stay applied
}

TEST_F(SProtocalLink, MachineTypeWithoutTaskSendsOnlyTheZeroByte)
{
    Open("<Sim01,1>", 9, "PA-900");
    g_siteJson = SiteJsonText(1, Site("Sim01", 1, "01"));
    EXPECT_EQ(link->TellDevReady(""), 0);
    // One empty entry, not an empty list: the exchange on the task port still takes place, only
    // without the text.
    EXPECT_EQ(app.Tasks(), std::vector<std::string>{""});
}

TEST_F(SProtocalLink, PD63CarriesAtMost251Sites)
{
    // MAXSiteNum is above the limit here, so the frame length is set by the cap of 251 and not by
    // the ini file. Site 251 is the last that fits and lands in the last byte.
    Open("<Sim01,1><Sim02,251>", 255);
    g_siteJson = SiteJsonText(1, Site("Sim01", 1, "01") + "," + Site("Sim02", 1, "80"));
    EXPECT_EQ(link->TellDevReady(""), 0);
    const auto pd63 = app.Frames(0x63);
    ASSERT_EQ(pd63.size(), 1u);
    ASSERT_EQ(pd63[0].data.size(), 251u);
    EXPECT_EQ(pd63[0].data.front(), 0x01);
    EXPECT_EQ(pd63[0].data.back(), 0x80);
}

// Every way an exchange fails is logged once and returns -1; the next one
// connects anew.
TEST_F(SProtocalLink, FailedAcknowledgementsFailTheResult)
{
    Open();
    struct Case {
        Ack ack;
        const char* text;
    } cases[] = {
        {Ack::WithCode(1), "Get PD67 Ack Fail,Ret=1,ErrCode=1"},
        {Ack{Ack::TwoBytes, 0}, "Get PD67 Ack Fail,Ret=1,ErrCode=1"},
        {Ack{Ack::BadFrame, 0}, "Get PD67 Ack Fail,Ret=-1"},
        {Ack{Ack::CloseOnly, 0}, "Get PD67 Ack Fail,Ret=0,ErrCode=0,ErrMsg=[HostLinkTcp]Receive PackMsg Fail, AutoApp Closed"},
        {Ack{Ack::Silence, 0}, "Get PD67 Ack Fail,Ret=-1"},
    };
    for (const Case& c : cases) {
        // Some cases expect the same text, so a line left from the case before would let the next
        // one pass wrongly.
        log.Clear();
        app.ScriptAcks({c.ack});
        EXPECT_EQ(link->SetDoneSite(1, 0x01, 0x01), -1) << c.text;
        EXPECT_TRUE(log.Has(c.text, LOG_ERROR)) << c.text << "\n" << log.Text();
        EXPECT_TRUE(log.Has("SktIdx[1] AutoSetResult Fail", LOG_ERROR)) << c.text;
    }
    EXPECT_EQ(link->SetDoneSite(1, 0x01, 0x01), 0);
    // With the listener gone the connection itself fails, which has a log text of its own, apart
    // from the acknowledgement errors.
    app.Stop();
    EXPECT_EQ(link->SetDoneSite(1, 0x01, 0x01), -1);
    EXPECT_TRUE(log.Has("Connect To Auto App Fail,ErrMsg=[HostLinkTcp]Connect AutoApp Fail", LOG_ERROR));
}

TEST_F(SProtocalLink, CommandsFromTheApplication)
{
    Open();
    // The expected code is 0 for an accepted command, 1 for data of the wrong length and 2 for an
    // unknown command. A chip notice for an unmapped site still counts as accepted.
    struct Case {
        const char* what;
        uint8_t cmd;
        Bytes data;
        uint8_t code;
    } cases[] = {
        {"site enable", 0xE4, {0x0F, 0x03}, 0},
        {"site enable without data", 0xE4, {}, 1},
        {"chips on site 1", 0xE6, {1, 0x0F}, 0},
        {"chips on an unmapped site", 0xE6, {9, 0xFF}, 0},
        {"short chip notice", 0xE6, {2}, 1},
        {"long chip notice", 0xE6, {2, 1, 1}, 1},
        {"status query", 0xE8, {2}, 0},
        {"status query without site", 0xE8, {}, 1},
        {"unknown command", 0x55, {1}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoAppStub::Send(c.cmd, c.data, ProgramPort()), MakeFrame(c.cmd, {c.code})) << c.what;

    // Site enable carries one mask per site in index order, so 0x0F belongs to site 1 and 0x03 to
    // site 2. The empty command sent after it was refused and changed neither.
    EXPECT_EQ(Record(1).enableMask, 0x0F);
    EXPECT_EQ(Record(2).enableMask, 0x03);
    uint8_t ready = 0, status = 0;
    EXPECT_EQ(link->GetICReadySiteWithICStatus(1, &ready, &status), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(status, 0x0F);
    // The 7 tells a written 0 from an untouched output. Mapped site 2 got no valid chip notice and
    // is set to 0; unmapped site 9 also returns 0 but leaves the 7, so a caller has to preset the
    // variable.
    ready = 7;
    EXPECT_EQ(link->GetICReadySite(2, &ready), 0);
    EXPECT_EQ(ready, 0);
    ready = 7;
    EXPECT_EQ(link->GetICReadySite(9, &ready), 0);
    EXPECT_EQ(ready, 7);
    EXPECT_EQ(link->RemoveReadyFlag(1), 0);
    EXPECT_EQ(link->GetICReadySite(1, &ready), 0);
    EXPECT_EQ(ready, 0);

    // The status query is answered by PD68 on the application's listener.
    ASSERT_TRUE(app.WaitFrames(0x68, 1));
    // Site 2 comes first, then 8, which equals the number of bytes after it. Taking element 0
    // relies on the wait above, as the answer arrives apart from the command's acknowledgement.
    EXPECT_EQ(app.Frames(0x68)[0].data, (Bytes{2, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SProtocalLink, FreeMessagesAndTheFixedAnswers)
{
    Open();
    const uint8_t bytes[3] = {'a', 'b', 'c'};
    // No length or no data counts as nothing to send: the call succeeds and no frame leaves.
    EXPECT_EQ(link->PostMsgToAutomatic(3, 0, bytes), 0);
    EXPECT_EQ(link->PostMsgToAutomatic(3, 3, nullptr), 0);
    EXPECT_TRUE(app.Frames().empty());
    EXPECT_EQ(link->PostMsgToAutomatic(3, 3, bytes), 0);
    ASSERT_EQ(app.Frames(0x70).size(), 1u);
    EXPECT_EQ(app.Frames(0x70)[0].data, (Bytes{3, 'a', 'b', 'c'}));
    // With the leading byte, 255 bytes would make 256 bytes of frame data, and the call is
    // refused.
    const std::vector<uint8_t> big(255, 1);
    EXPECT_EQ(link->PostMsgToAutomatic(3, 255, big.data()), -1);

    uint32_t mask = 0;
    EXPECT_EQ(link->FillReadSite(&mask, 1), -1);
    EXPECT_EQ(link->GetProtocalVersion(), 1);
    CString name = "x";
    link->GetAutoName(0, name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(link->Close(), 0);
    EXPECT_EQ(link->IsOpen(), 0);
}

TEST(SProtocalFactory, BuildsTheLinkOrLogsTheMissingSettings)
{
    support::LogCapture log;
    EXPECT_EQ(CreateAutomatic(nullptr, "SProtocal", &GDevMng()), nullptr);
    EXPECT_TRUE(log.Has("SProtocal automatic setting error", LOG_ERROR));
    log.Clear();
    // This name differs from the one above only in case. It gives null as well, but without a log
    // line, so the log tells an unknown name from missing settings.
    CMultiCfg cfg;
    EXPECT_EQ(CreateAutomatic(&cfg, "sprotocal", &GDevMng()), nullptr);
    EXPECT_EQ(log.Count("automatic"), 0u);
    // The type must match a list entry exactly, including upper and lower case.
    EXPECT_EQ(CAutoSProtocal::IsNeedTransTaskDataMachType({"PA-200", "PA-500"}, "PA-500"), 1);
    EXPECT_EQ(CAutoSProtocal::IsNeedTransTaskDataMachType({"PA-200", "PA-500"}, "pa-500"), 0);
}
