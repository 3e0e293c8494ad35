// The job record, the job events and the per-socket secure-result commit.
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/JobEvents.h"
#include "project/CProjInfo.h"
#include "support/DevTestUtil.h"
#include "support/LogTestUtil.h"
#include "support/RecordingLinkPorts.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the JSON text built for a command on a site, the events that carry it into the system
// log, and the results committed for each socket to a recording port. The fixture ties one site
// and one link to each other and lends its own settings to the global project info. A test then
// fills in VIDs, chip table records or result words, runs the call and reads back the parsed
// record, the port's list, the counters or the log file. Project info, device manager and log sink
// are shared by the whole process, so state set there has to be undone before the next test.
Json::Value Parse(const CString& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.GetString(), text.GetString() + text.GetLength(), &v, nullptr)) << text.str();
    return v;
}

class JobEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        site.strSN = "PSIM0003";
        site.strAlias = "Sim03";
        site.sktCount = 8;
        site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the fixture owns the link
        // Serial numbers end in the one-based socket number, so index 2 gets AD00000000000303 and
        // a wrong socket shows in the text.
        for (int i = 0; i < 8; ++i) site.adapters[i].serial = 0xAD00000000000300ull + uint64_t(i + 1);
        link.m_pSite = &site;
        ports.secure = &secure;
        link.SetPorts(&ports);
        cfg.SysLogEnable = 1;
        GProjInfo().SetSettings(&cfg);
        GProjInfo().m_strLoadID = "1A2B3C";
        CLogMsg::SetSink(&logs);
    }
    void TearDown() override
    {
        CString drop;
        // The VID entry is stored globally under the site's serial number. Taking it out keeps a
        // VID set by one test from turning up in the next.
        GProjInfo().TakeChipVIDInfo(site.strSN, drop);
        // The global info holds a pointer to the fixture's cfg, which dies with the fixture.
        GProjInfo().SetSettings(nullptr);
        GProjInfo().m_strLoadID.Empty();
        GProjInfo().m_drvExt.m_extJson.Empty();
        GProjInfo().m_sysLog.Close();
        // This flag belongs to the device manager and is separate from cfg.SysLogEnable. The event
        // tests turn it on, so it is put back here.
        GDevMng().m_cfg.SysLogEnable = 0;
        // The site is declared after the link and so is destroyed before it. Without this the link
        // would still point at a dead record while it is destroyed itself.
        link.m_pSite = nullptr;
        CLogMsg::SetSink(nullptr);
    }
    void SetVid(const std::string& members)
    {
        // The members are spliced in after DevSN, which ties the entry to the fixture's site. The
        // assertion leaves only this helper, so a test goes on after a failure here.
        ASSERT_EQ(GProjInfo().SetChipVIDInfo(CString("{\"DevSN\":\"PSIM0003\"," + members + "}")), 0);
    }
    // Builds a Program record and parses it. It expects the build to succeed, so a case where the
    // build returns 0 has to call BuildCmdEventJson directly.
    Json::Value Record(bool done, const int32_t* results = nullptr, SktNumbering n = SktNumbering::Position)
    {
        CString out;
        EXPECT_EQ(BuildCmdEventJson(&link, 66, out, done, results, n), 1);
        return Parse(out);
    }

    CDevNet link;
    SITEINFO site;
    LinkPorts ports;
    RecordingSecureCommit secure;
    CMultiCfg cfg;
    LogCapture logs;
};

} // namespace

TEST(JobEventNames, OperationNames)
{
    // Code 57 lies between known codes and still has no name, so a caller must be ready for an
    // empty string.
    const std::pair<uint32_t, const char*> names[] = {{53, "Blank Check"}, {61, "Read"},    {63, "Secure"},
                                                      {65, "Erase"},       {66, "Program"}, {67, "Verify"},
                                                      {68, "Illegal Check"}, {57, ""},      {0, ""}};
    for (const auto& [code, name] : names) EXPECT_EQ(GetOpName(code), name) << code;
}

TEST_F(JobEvents, RecordKeysInByteOrderAndOneElementPerActiveSocket)
{
    for (int i = 0; i < 8; ++i) site.sktActive[i] = (i == 0 || i == 2) ? 1 : 0;
    CString out;
    ASSERT_EQ(BuildCmdEventJson(&link, 66, out, false, nullptr), 1);
    const std::string text = out.str();
    const char* keys[] = {"\"AdapterEn\"", "\"CmdExecID\"", "\"Command\"", "\"ProjectID\"",
                          "\"SKTInfo\"",   "\"SNCID\"",     "\"SiteSN\""};
    // Each key may not start before the one ahead of it. Byte order puts capitals before small
    // letters, so SKTInfo comes before SNCID and both come before SiteSN.
    size_t at = 0;
    for (const char* k : keys) {
        const size_t p = text.find(k);
        ASSERT_NE(p, std::string::npos) << k;
        EXPECT_GE(p, at) << k;
        at = p;
    }
    const Json::Value v = Parse(out);
    // Sockets 1 and 3 are active, which sets bits 0 and 2: 1 + 4 = 0x05.
    EXPECT_EQ(v["AdapterEn"].asString(), "0x05");
    EXPECT_EQ(v["Command"].asString(), "Program");
    EXPECT_EQ(v["ProjectID"].asString(), "1A2B3C");
    EXPECT_EQ(v["SNCID"].asString(), "");
    EXPECT_EQ(v["SiteSN"].asString(), "PSIM0003");
    // The array is packed: inactive sockets take no element, so element 1 is socket 3. Readers
    // must go by Skt and not by the index.
    ASSERT_EQ(v["SKTInfo"].size(), 2u);
    EXPECT_EQ(v["SKTInfo"][1]["Skt"].asInt(), 3);
    EXPECT_EQ(v["SKTInfo"][1]["AdpSN"].asString(), "AD00000000000303");
    EXPECT_EQ(v["SKTInfo"][1]["ICVID"].asString(), "");
    EXPECT_FALSE(v["SKTInfo"][1].isMember("Result"));

    // Identifiers never repeat, upper-case hex without leading zeros.
    const std::string id = v["CmdExecID"].asString();
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    EXPECT_NE(id[0], '0');
    EXPECT_NE(Record(false)["CmdExecID"].asString(), id);

    for (uint8_t& a : site.sktActive) a = 0;
    const Json::Value none = Record(false);
    EXPECT_EQ(none["AdapterEn"].asString(), "0x00");
    // With no active socket the key is left out altogether and is not written as an empty array.
    EXPECT_FALSE(none.isMember("SKTInfo"));

    // The call still gets a valid link, but the site no longer holds one. That alone makes the
    // build return 0, and the caller's text must stay as it was.
    site.SetLink(nullptr);
    CString kept("unchanged");
    EXPECT_EQ(BuildCmdEventJson(&link, 66, kept, false, nullptr), 0);
    EXPECT_EQ(kept, "unchanged");
}

TEST_F(JobEvents, VidLookupAndSwappedNumbers)
{
    // With Swap on an eight-socket site, socket 1 takes the VID listed for socket 5. Position
    // still numbers it 1, while Swapped numbers it 5 as well. A one-socket site ignores Swap. A
    // VIDInfo that is an object and not an array gives no VID, an entry without SKT is passed
    // over, and the number 17 is read as text.
    struct Case {
        const char* members;
        uint8_t sockets;
        SktNumbering numbering;
        int skt0;
        const char* vid0;
    } cases[] = {
        {"\"VIDInfo\":[{\"SKT\":1,\"VID\":\"V1\"},{\"SKT\":5,\"VID\":\"V5\"}]", 8, SktNumbering::Position, 1, "V1"},
        {"\"VIDInfo\":[{\"SKT\":1,\"VID\":\"V1\"},{\"SKT\":5,\"VID\":\"V5\"}],\"Swap\":true", 8, SktNumbering::Position, 1, "V5"},
        {"\"VIDInfo\":[{\"SKT\":1,\"VID\":\"V1\"},{\"SKT\":5,\"VID\":\"V5\"}],\"Swap\":true", 8, SktNumbering::Swapped, 5, "V5"},
        {"\"VIDInfo\":[{\"SKT\":1,\"VID\":\"V1\"},{\"SKT\":5,\"VID\":\"V5\"}],\"Swap\":true", 1, SktNumbering::Swapped, 1, "V1"},
        {"\"VIDInfo\":{\"SKT\":1,\"VID\":\"V1\"}", 8, SktNumbering::Position, 1, ""},
        {"\"VIDInfo\":[{\"VID\":\"NOSKT\"},{\"SKT\":1,\"VID\":17}]", 8, SktNumbering::Position, 1, "17"},
    };
    for (const Case& c : cases) {
        site.sktCount = c.sockets;
        // Each case replaces the entry of the same serial number, so the case that expects no VID
        // does not see the ones before it.
        SetVid(c.members);
        const Json::Value v = Record(false, nullptr, c.numbering);
        EXPECT_EQ(v["SKTInfo"][0]["Skt"].asInt(), c.skt0) << c.members;
        EXPECT_EQ(v["SKTInfo"][0]["ICVID"].asString(), c.vid0) << c.members;
    }
    // A text that is not JSON: no VID, no swap.
    site.sktCount = 8;
    GProjInfo().SetChipVIDInfo("{\"DevSN\":\"PSIM0003\",\"VIDInfo\":[{\"SKT\":1,\"VID\":\"V1\"}]}");
    EXPECT_EQ(Record(false)["SKTInfo"][0]["ICVID"].asString(), "V1");
}

TEST_F(JobEvents, ResultsFromTheChipTableAndTheSitesOwnVidEntryUsedUp)
{
    SetVid("\"VIDInfo\":[{\"SKT\":2,\"VID\":\"V2\"}]");
    // The table is keyed from 0 while the record's own socket number starts at 1. Only three
    // sockets get a record, which leaves the fourth to show what happens without one.
    link.m_mapSktChip[0] = {1, "0102", "11"};
    link.m_mapSktChip[1] = {2, "0304", "12"};
    link.m_mapSktChip[2] = {3, "0506", "13"};
    const int32_t results[8] = {kSktPass, kSktFail, kSktNoResult, kSktNoResult,
                                kSktNoResult, kSktNoResult, kSktNoResult, kSktNoResult};
    // Results are passed here too, but a record that is not done takes nothing from the chip
    // table.
    const Json::Value start = Record(false, results);
    EXPECT_FALSE(start["SKTInfo"][0].isMember("UID"));
    CString vid;
    EXPECT_EQ(GProjInfo().GetChipVIDInfo("PSIM0003", vid), 1) << "a start record leaves the entry";

    const Json::Value done = Record(true, results);
    // The third socket has a chip record but no result, and that reads as FAIL, not as a missing
    // key.
    const char* expect[3] = {"PASS", "FAIL", "FAIL"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(done["SKTInfo"][i]["Result"].asString(), expect[i]) << i;
        EXPECT_EQ(done["SKTInfo"][i]["UID"].asString(), link.m_mapSktChip[i].uid.str());
        EXPECT_EQ(done["SKTInfo"][i]["SNLabel"].asString(), link.m_mapSktChip[i].snLabel.str());
    }
    // The done record still carries the VID although building it uses up the entry, so the lookup
    // has to come before the removal.
    EXPECT_EQ(done["SKTInfo"][1]["ICVID"].asString(), "V2");
    EXPECT_FALSE(done["SKTInfo"][3].isMember("Result")) << "no chip table record";
    EXPECT_EQ(GProjInfo().GetChipVIDInfo("PSIM0003", vid), 0);
    // Without a result list every socket reads as without result.
    EXPECT_EQ(Record(true)["SKTInfo"][0]["Result"].asString(), "FAIL");
}

TEST_F(JobEvents, CommitCountsCommitsAndWritesTheDoneEvent)
{
    logtest::TempDir dir;
    ASSERT_EQ(GProjInfo().m_sysLog.OpenFile(CString(dir.str() + "/events.txt")), 1);
    GDevMng().m_cfg.SysLogEnable = 1;
    GProjInfo().m_drvExt.m_extJson = "{\"SecuritySolution\":\"vozodi\"}";
    // In these words 2 is a pass, 4 a fail, 1 busy and 0 no result. The codes pack two bits per
    // socket from the low end, 2 for a pass, 3 for a fail and 0 otherwise: 2 + (3 << 2) + (2 << 8)
    // = 0x20E.
    const uint32_t words[8] = {2, 4, 1, 0, 2, 0, 0, 0};
    struct Case {
        uint32_t op;
        uint32_t codes;
        size_t records;
        bool event;
    } cases[] = {
        {66, 0x20E, 3, true},   // pass, fail, busy, none, pass
        {67, 0x20E, 0, true},   // Verify commits nothing
        {57, 0x20E, 0, false},  // no slot: codes only
    };
    for (const Case& c : cases) {
        secure.records.clear();
        // Cleared for each run, so the check of slot 0 in the last case cannot see counts left by
        // the Program run.
        for (int i = 0; i < 7; ++i) site.passCount[i] = site.failCount[i] = 0;
        std::copy(words, words + 8, site.sktResult);
        site.dwCurOp = c.op;
        link.m_mapSktChip.clear();
        for (int i = 0; i < 8; ++i) link.m_mapSktChip[i].socketNumber = i + 1;
        const int lines = GProjInfo().m_sysLog.GetLineNumber();
        // The 99s are marks: an operation without a counter slot must leave both outputs
        // untouched.
        uint32_t count = 0, codes = 0, pass = 99, fail = 99;
        ASSERT_EQ(CommitSecureResult(&link, c.op, &count, &codes, &pass, &fail), 0);
        // This counts the site's sockets, including those that are busy or have no result.
        EXPECT_EQ(count, 8u);
        EXPECT_EQ(codes, c.codes) << c.op;
        EXPECT_EQ(secure.records.size(), c.records) << c.op;
        const int slot = c.op == 66 ? 0 : c.op == 67 ? 1 : -1;
        if (slot >= 0) {
            // Sockets 1 and 5 passed and socket 2 failed. The busy socket and the empty ones go
            // into neither count.
            EXPECT_EQ(pass, 2u);
            EXPECT_EQ(fail, 1u);
        } else {
            EXPECT_EQ(pass, 99u);
            EXPECT_EQ(site.passCount[0] + site.failCount[0], 0u);
        }
        EXPECT_EQ(GProjInfo().m_sysLog.GetLineNumber() - lines, c.event ? 1 : 0) << c.op;
    }
    // The last case commits nothing and the list is cleared for every case, so Program has to run
    // once more before its records can be looked at.
    ASSERT_EQ(secure.records.size(), 0u);
    // The Program run's commits, in socket order, the busy socket left out.
    site.dwCurOp = 66;
    std::copy(words, words + 8, site.sktResult);
    uint32_t count = 0, codes = 0, pass = 0, fail = 0;
    CommitSecureResult(&link, 66, &count, &codes, &pass, &fail);
    ASSERT_EQ(secure.records.size(), 3u);
    // Socket names count from 0 here, so the fifth socket is SKT4. A pass is committed as 0 and a
    // fail as 1.
    EXPECT_EQ(secure.records[0].socket, "SKT0");
    EXPECT_EQ(secure.records[0].result, 0);
    EXPECT_EQ(secure.records[1].socket, "SKT1");
    EXPECT_EQ(secure.records[1].result, 1);
    EXPECT_EQ(secure.records[2].socket, "SKT4");
    EXPECT_EQ(secure.records[0].id, "PSIM0003");
    EXPECT_TRUE(logs.Has("Commit ok to server "));
    EXPECT_TRUE(logs.Has("Commit ng to server "));

    const std::string events = logtest::ReadFile(dir.path / "events.txt");
    EXPECT_NE(events.find("\"EName\" : \"CMDDONE\""), std::string::npos);
    // The busy socket had no result: it reads "FAIL".
    const size_t skt3 = events.rfind("\"Skt\" : 3");
    ASSERT_NE(skt3, std::string::npos);
    const size_t result = events.rfind("\"Result\" : ", skt3);
    ASSERT_NE(result, std::string::npos);
    EXPECT_EQ(events.substr(result, 17), "\"Result\" : \"FAIL\"");
}

TEST_F(JobEvents, CommitToAKeyBridgeAndNotReadySolutions)
{
    GProjInfo().m_drvExt.m_extJson = "{\"SecuritySolution\":\"QUARVEN_MET\"}";
    CommitSocketSecureResult(link, &secure, GProjInfo(), 66, "PSIM0003", 6, 1);
    ASSERT_EQ(secure.records.size(), 1u);
    EXPECT_EQ(secure.records[0].kind, "keyburn");
    // This solution gets the bare socket number, without the SKT prefix used for the other one.
    EXPECT_EQ(secure.records[0].socket, "6");
    EXPECT_EQ(secure.records[0].result, 1);

    struct Case {
        bool loaded, ready;
        const char* text;
    } cases[] = {{false, true, "LoadAndInitIsOK is err "}, {true, false, "GetInitIsOK is not ok "}};
    for (const Case& c : cases) {
        secure.loaded = c.loaded;
        secure.ready = c.ready;
        // Cleared each time, so a line logged by an earlier case cannot satisfy the check.
        logs.Clear();
        CommitSocketSecureResult(link, &secure, GProjInfo(), 66, "PSIM0003", 0, 0);
        EXPECT_TRUE(logs.Has(c.text));
        EXPECT_EQ(secure.records.size(), 1u);
    }
    // No port installed: logged like a solution not loaded.
    logs.Clear();
    CommitSocketSecureResult(link, nullptr, GProjInfo(), 66, "PSIM0003", 0, 0);
    EXPECT_TRUE(logs.Has("LoadAndInitIsOK is err "));
    // Another solution, or none: nothing at all.
    logs.Clear();
    // The port is still set to not ready from the last case, yet nothing is logged. The solution's
    // name therefore has to be checked before the port's state.
    GProjInfo().m_drvExt.m_extJson = "{\"SecuritySolution\":\"OTHER\"}";
    CommitSocketSecureResult(link, &secure, GProjInfo(), 66, "PSIM0003", 0, 0);
    EXPECT_TRUE(logs.lines.empty());
}

TEST_F(JobEvents, NoEventWhileTheSystemLogIsOff)
{
    logtest::TempDir dir;
    ASSERT_EQ(GProjInfo().m_sysLog.OpenFile(CString(dir.str() + "/events.txt")), 1);
    GDevMng().m_cfg.SysLogEnable = 0;
    // The call returns 0 whether or not it writes, so only the file shows the difference. The
    // fixture's own cfg has its flag on throughout, which shows that the device manager's flag
    // decides.
    EXPECT_EQ(PushCmdEvent(&link, nullptr, 66, true), 0);
    EXPECT_EQ(logtest::ReadFile(dir.path / "events.txt").find("StartDoCmd"), std::string::npos);
    GDevMng().m_cfg.SysLogEnable = 1;
    EXPECT_EQ(PushCmdEvent(&link, nullptr, 66, true), 0);
    EXPECT_NE(logtest::ReadFile(dir.path / "events.txt").find("StartDoCmd"), std::string::npos);
}
