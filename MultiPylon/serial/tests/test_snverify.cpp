// The programmer's read-back of a Verify (custom tag 0x20000305) turned into
// the check list for the verification server: the text by mode and mask,
// short data, and the whole road from the simulated programmer's chips
// through the link to a scripted server.
#include "serial/CSNClientMng.h"
#include "serial/SNServerReports.h"
#include "serial/SerialPorts.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/JsonText.h"
#include "support/TempDir.h"
#include "devlink/CDevMng.h"
#include "devlink/CmdExchange.h"
#include "devlink/SNCommands.h"
#include "support/DevTestUtil.h"
#include "support/SNPeer.h"
#include "support/WaitUntil.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

// What one socket read back: its number, counted from 1, and the groups of bytes with the address
// each was read from.
struct Socket {
    uint8_t number;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> groups;
};

// Builds the bytes a programmer sends after a Verify: a zero, the mask of sockets, then for each
// socket its number, a four-byte group count and the groups, each as an eight-byte address, a
// four-byte length and the data. The mask is taken as given and not derived from the sockets.
std::vector<uint8_t> ReadBack(uint8_t mask, const std::vector<Socket>& sockets)
{
    CSerial s;
    s << uint8_t(0) << mask;
    for (const Socket& k : sockets) {
        s << k.number << uint32_t(k.groups.size());
        for (const auto& [address, bytes] : k.groups) {
            s << address << uint32_t(bytes.size());
            // An empty vector may have a null data pointer, so nothing is handed over for a group
            // without bytes; its address and zero length still stand.
            if (!bytes.empty()) s.SerialInBuff(uint32_t(bytes.size()), bytes.data());
        }
    }
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength());
}

// CRC-32 of a record: group count and groups.
uint32_t RecordCrc(const Socket& k)
{
    // Three bytes come before the group count: the zero, the mask and the socket's number.
    // Skipping them leaves the mask and number out of the check sum, so the same groups give the
    // same value in whichever socket they were read.
    std::vector<uint8_t> all = ReadBack(0, {k});
    return Crc32Block(all.data() + 3, uint32_t(all.size() - 3));
}

// Each check sum is closed by its own bar, the last one too: 5 becomes "5|".
CString Decimal(uint32_t v)
{
    CString t;
    t.Format("%u|", v);
    return t;
}

// The check text is one decimal check sum per socket, each with a bar. Unless the mode is "0", a
// semicolon follows, and then the UIDs of the sockets in the mask, each with a comma.
TEST(SNVerifyText, ByModeAndMask)
{
    const Socket a{1, {{0x100, {1, 2, 3, 4}}}};
    // Sockets 1 and 3 go with mask 0x05, bits 0 and 2. Two groups of different length make the
    // reader step by each group's own length.
    const Socket b{3, {{0x100, {5, 6, 7, 8}}, {0x200, {9}}}};
    const Socket empty{2, {}};
    CDevNet link;
    link.m_mapUID[1] = "AA01";
    // A socket known to have no UID keeps its place as a bare comma, which gives ";AA01,,".
    // Without it the UIDs would no longer line up with the check sums.
    link.m_mapUID[3] = "";
    struct Case {
        const char* what;
        uint8_t mask;
        std::vector<Socket> sockets;
        const char* mode;
        CString text;
    } cases[] = {
        {"mask 0, with UIDs", 0, {}, "1", ";"},
        {"mask 0, without UIDs", 0, {}, "0", ""},
        {"mask 0, no parameters", 0, {}, "x", ";"},
        {"two sockets with UIDs", 0x05, {a, b}, "1", Decimal(RecordCrc(a)) + Decimal(RecordCrc(b)) + ";AA01,,"},
        {"two sockets without UIDs", 0x05, {a, b}, "0", Decimal(RecordCrc(a)) + Decimal(RecordCrc(b))},
        {"no groups: the CRC of the count", 0x02, {empty}, "0", Decimal(Crc32Block("\0\0\0\0", 4))},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = ReadBack(c.mask, c.sockets);
        CString text;
        // A start value that no case uses, so a mask that was never written cannot pass for a
        // right one.
        uint8_t mask = 0xEE;
        ASSERT_EQ(BuildSNCheckText(&link, uint32_t(data.size()), data.data(), c.mode, text, &mask), 0) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(mask, c.mask) << c.what;
    }
    // Every cut of a read-back ends early.
    std::vector<uint8_t> whole = ReadBack(0x05, {a, b});
    // The whole read-back has 57 bytes: 2 in front, 21 for socket 1 and 34 for socket 3. The
    // buffer stays whole and only the length shrinks, so code that read past the length would find
    // good data and not return the -1 asked for.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        CString text;
        EXPECT_EQ(BuildSNCheckText(&link, uint32_t(cut), whole.data(), "1", text), -1) << cut;
    }
}

class SNVerifyRoad : public SimSiteTest {};

TEST_F(SNVerifyRoad, VerifyReadBackReachesTheServer)
{
    support::SNPeer server;
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        // These parameters decide what is expected below: UIDEn "1" adds the UID part to the text,
        // and the single group of 4 bytes at 0x100 is where each chip gets its own number.
        if (f.pdu == GET_PARA_C2S)
            r.push_back({SEND_PARA_S2C, "{\"UIDEn\":\"1\",\"SNTCalc\":\"432190\",\"SNGroup\":\"1\","
                                        "\"SNInfo\":[{\"SNLocation\":\"0x100\",\"SNLen\":\"0x4\"}]}"});
        if (f.pdu == REQUEST_CHECH_SN_C2S) r.push_back({SEND_SN_CHECK_RET_S2C, "1|1|1|1|1|1|1|1|"});
        return r;
    });
    InstallSerialPorts(GDevMng(), GProjInfo());
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    // The batch parameters are used further down to build the list for the programmer, so they
    // must have arrived first.
    support::WaitUntil([&] { return client.ParamsReceived(); });
    ASSERT_TRUE(client.ParamsReceived());

    // Each chip holds the project's data with its own number at 0x100.
    std::vector<uint8_t> image(0x4000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    buffer.Assign(image);
    CString expected, uids = ";";
    // The simulated chips count from 0, the records and the UID map from 1. Chip 7 is thus socket
    // 8, with the bytes 07 5A A5 17 and the UID "UID8".
    for (int s = 0; s < 8; ++s) {
        std::vector<uint8_t> chip = image;
        Socket k{uint8_t(s + 1), {{0x100, {uint8_t(s), 0x5A, 0xA5, uint8_t(0x10 + s)}}}};
        std::copy(k.groups[0].second.begin(), k.groups[0].second.end(), chip.begin() + 0x100);
        Sim().SetMemory(s, chip);
        expected += Decimal(RecordCrc(k));
        CString uid;
        uid.Format("UID%d", s + 1);
        link.m_mapUID[uint32_t(s + 1)] = uid;
        uids += uid + ",";
    }
    // The order matters: the list built from the server's parameters goes to the programmer first,
    // and only then does command 67 start the run whose read-back is sent on to the server.
    ASSERT_EQ(SendSNVerifyList(client.GetBatchParams(), &link), 0);
    ASSERT_EQ(DoCmd(67, &link, nullptr, 0, nullptr), 0);

    ASSERT_TRUE(server.WaitFor(REQUEST_CHECH_SN_C2S));
    for (const auto& f : server.Received())
        if (f.pdu == REQUEST_CHECH_SN_C2S) {
            // Check sums and UIDs are both in the order of the sockets, 1 to 8, as the loop above
            // put them together.
            EXPECT_EQ(f.PayloadText(), expected + uids);
        }
    CString reply;
    ASSERT_TRUE(client.TakeCheckReply(reply, 2s));
    EXPECT_EQ(reply, "1|1|1|1|1|1|1|1|");
    // The two lists run side by side: records[i] belongs to the socket in sockets[i], so
    // records[7] is socket 8. All eight sockets took part, hence the mask 0xFF.
    std::vector<uint8_t> sockets;
    std::vector<SNSocketRecord> records;
    client.TakeSocketRecords(sockets, records);
    EXPECT_EQ(sockets, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[7].groups.at(0).bytes, (std::vector<uint8_t>{7, 0x5A, 0xA5, 0x17}));
    EXPECT_EQ(client.GetActiveMask(), 0xFF);
}

TEST_F(SNVerifyRoad, WithoutTheServerPartTheTagIsNotServedLocally)
{
    // Not installed: the link's local handling refuses the tag.
    const std::vector<uint8_t> data = ReadBack(0, {});
    EXPECT_EQ(OnDeviceCustomTag(&link, &site, TAG_SN_CHECK, uint32_t(data.size()), data.data()), -1);
    // The same bytes are offered before and after this call, so the change from -1 to 0 comes from
    // the installation alone.
    InstallSerialPorts(GDevMng(), GProjInfo());
    EXPECT_EQ(OnDeviceCustomTag(&link, &site, TAG_SN_CHECK, uint32_t(data.size()), data.data()), 0);
    // One byte is less than the two that every read-back starts with, so it is refused even with
    // the server part in place.
    EXPECT_EQ(OnDeviceCustomTag(&link, &site, TAG_SN_CHECK, 1, data.data()), -1);
}

} // namespace

namespace {

// Stands in for the remote side and keeps each UID record as text, so a test can count the reports
// and parse them.
struct UIDSink : FakeRemote {
    int UIDFetched(const CString& record) override
    {
        records.push_back(record.GetString());
        return 0;
    }
    std::vector<std::string> records;
};

class UIDReportRoad : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so without this check the
        // steps below would run on a half-made site.
        if (HasFatalFailure()) return;
        SetRemoteSink(&sink);
        SetServerMode(1);
        uidFile = dir / "uid.txt";
        ASSERT_EQ(GProjInfo().m_uidLog.OpenFile(uidFile.c_str()), 1);
        InstallSerialPorts(GDevMng(), GProjInfo());
        // The socket's index is the middle byte, so each chip has a UID of its own; the first
        // reads "A0000F" in the log.
        for (int s = 0; s < 8; ++s) Sim().SetChipUID(s, {0xA0, uint8_t(s), 0x0F});
        Sim().SetUIDReports(true);
    }
    void TearDown() override
    {
        // The project object is global and outlives the fixture. The log is closed while its
        // temporary folder still exists, and the driver's settings are emptied so that later tests
        // do not inherit them.
        GProjInfo().m_uidLog.Close();
        GProjInfo().m_drvExt.m_extJson.Empty();
        SimSiteTest::TearDown();
    }
    UIDSink sink;
    support::TempDir dir{"uidrep"};
    std::string uidFile;
};

// UIDs are reported when the driver supports them and at least one of the project and the settings
// record enables them. One failed socket must not hold back the report for the others.
TEST_F(UIDReportRoad, ProgramReportsUIDsWhereEnabled)
{
    const char* projectOn = "{\"UIDSupport\":1,\"UIDEn\":1,\"UIDMODE\":1,\"ENDTYPE\":1,\"SwapUnits\":0}";
    const char* projectOff = "{\"UIDSupport\":1,\"UIDEn\":0,\"UIDMODE\":1,\"ENDTYPE\":1,\"SwapUnits\":0}";
    const char* noSupport = "{\"UIDSupport\":0,\"UIDEn\":1,\"UIDMODE\":1,\"ENDTYPE\":1,\"SwapUnits\":0}";
    struct Case {
        const char* ext;
        int cfgEnable;
        bool reported;
    } cases[] = {
        {projectOn, 0, true},     // the project's setting
        {projectOff, 1, true},    // the settings record's
        {projectOff, 0, false},   // neither enables UIDs
        {noSupport, 1, false},    // the driver does not support them, whatever the settings say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        sink.records.clear();
        GProjInfo().m_drvExt.m_extJson = c.ext;
        GDevMng().m_cfg.UIDEn = c.cfgEnable;
        // Failures set in one case would last into the next, so they are cleared first. Index 2
        // counts from 0 and means socket 3, which leaves seven UIDs of eight; the command itself
        // still returns 0.
        Sim().ClearFailures();
        Sim().FailSocket(2);
        ASSERT_EQ(DoCmd(66, &link, nullptr, 0, nullptr), 0);
        ASSERT_EQ(sink.records.size(), c.reported ? 1u : 0u);
        if (!c.reported) continue;
        Json::Value root;
        ASSERT_TRUE(ParseJsonText(sink.records[0].c_str(), sink.records[0].size(), root));
        EXPECT_EQ(root["SiteSN"].asString(), site.strSN.GetString());
        EXPECT_EQ(root["SiteAlias"].asString(), link.SiteAlias().GetString());
        ASSERT_EQ(root["UIDInfo"].size(), 7u);   // socket 3 failed
        EXPECT_TRUE(logs.Has("UID-SKT1:\"A0000F\""));
    }
    // TearDown does not reset this global setting, so the test does it itself.
    GDevMng().m_cfg.UIDEn = 0;
}

// The report is handed in directly, without a programmer, to check two things: the alias is
// escaped in the JSON, and a report short by even one byte is refused.
TEST_F(UIDReportRoad, AliasWithQuotesAndShortData)
{
    GProjInfo().m_drvExt.m_extJson = "{\"UIDSupport\":1,\"UIDEn\":1,\"UIDMODE\":1,\"ENDTYPE\":1,\"SwapUnits\":0}";
    // Quotes, a colon and something like a key and value: pasted in raw, this alias would break
    // the JSON. It has to come back unchanged after parsing.
    site.strAlias = "Line \"7\" : \"testkeyvalue\"";
    std::vector<uint8_t> report = {2, 0, 0x01, 0x01};
    // Four bytes in front and 16 of UID make 20. The loop at the end tries each length from 0 to
    // 19, and the buffer stays whole, so only the length given can cause the -1.
    report.resize(4 + 16, 0x5A);
    ASSERT_EQ(OnUIDReport(&link, uint32_t(report.size()), report.data(), GProjInfo(), GDevMng().m_cfg), 0);
    ASSERT_EQ(sink.records.size(), 1u);
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(sink.records[0].c_str(), sink.records[0].size(), root));
    EXPECT_EQ(root["SiteAlias"].asString(), "Line \"7\" : \"testkeyvalue\"");
    for (size_t cut = 0; cut < report.size(); ++cut)
        EXPECT_EQ(OnUIDReport(&link, uint32_t(cut), report.data(), GProjInfo(), GDevMng().m_cfg), -1) << cut;
}

} // namespace

namespace {

TEST_F(SNVerifyRoad, UIDListAndRepeatCheckGoToTheServer)
{
    support::SNPeer server;
    CSNClientMng& client = CSNClientMng::GetInstance();
    // Off-line: nothing is sent.
    EXPECT_EQ(RequestServerCheckSNByUID(&link), -1);
    // Both requests report -1 while there is no connection, so this part has to run before the
    // client is started.
    EXPECT_EQ(ServerCheckRepeatUID(link, "{}"), -1);

    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    // All UIDs are emptied first and two are set again. Sockets without a UID are left out, so the
    // list has two entries, and their Index counts from 1: chips 0 and 2 appear as 1 and 3.
    for (int s = 0; s < 8; ++s) Sim().SetChipUID(s, {});
    Sim().SetChipUID(0, {0x01, 0xAB});
    Sim().SetChipUID(2, {0xFF, 0x00});
    EXPECT_EQ(RequestServerCheckSNByUID(&link), 0);
    EXPECT_EQ(ServerCheckRepeatUID(link, "{\"Cur_Dev\":\"Sim01\",\"List\":[]}"), 0);
    ASSERT_TRUE(server.WaitFor(REQUEST_CHECK_SN_BY_UID_C2S));
    ASSERT_TRUE(server.WaitFor(CHECK_REPEAT_UID_C2S));
    for (const auto& f : server.Received()) {
        if (f.pdu == CHECK_REPEAT_UID_C2S) {
            EXPECT_EQ(f.PayloadText(), "{\"Cur_Dev\":\"Sim01\",\"List\":[]}");
            // The text goes out as it was given, with a zero behind it that PayloadText leaves
            // off; it is therefore looked for in the raw payload.
            EXPECT_EQ(f.payload.back(), 0);
        }
        if (f.pdu != REQUEST_CHECK_SN_BY_UID_C2S) continue;
        Json::Value root;
        ASSERT_TRUE(ParseJsonText(f.PayloadText(), root));
        ASSERT_EQ(root["List"].size(), 2u);
        EXPECT_EQ(root["List"][0]["Index"].asInt(), 1);
        EXPECT_EQ(root["List"][0]["UID"].asString(), "01AB");
        EXPECT_EQ(root["List"][1]["Index"].asInt(), 3);
        EXPECT_EQ(root["List"][1]["UID"].asString(), "FF00");
        EXPECT_EQ(root["List"][1]["SNMatchRet"].asInt(), -1);
        EXPECT_TRUE(root["SKTActive"].isIntegral());
    }
}

} // namespace
