// eMMC configuration download against a simulated gang-C programmer.
#include "common/CSerial.h"
#include "support/DevTestUtil.h"
#include "devlink/EmmcDownload.h"
#include "common/platform/MsgBoxHook.h"
#include "support/MsgBoxRecorder.h"
#include "progsim/SimFamily.h"
#include "common/ReturnCodes.h"

using progsim::Exchange;

namespace {

// Fixture for the eMMC tests: a simulated ZT4700C that plays its family's default script, with the
// eMMC operation switched on in the global project. The tests change that same project through
// GProjInfo().
class EmmcTest : public SimSiteTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.model = "ZT4700C"; }
    void SetUp() override
    {
        SimSiteTest::SetUp();
        progsim::PlayFamily(Sim(), {});
        GProjInfo().m_emmcOption.m_operation = 1;
    }
    static CSerial Text(const std::string& json)
    {
        // The text is followed by a zero byte, so "{}" goes in as its two characters and then 0.
        CSerial s;
        s.SerialInBuff(uint32_t(json.size()), json.data());
        s << uint8_t(0);
        return s;
    }
    // Tag and data of every custom command, in order.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Customs()
    {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
        for (const auto& c : Sim().Commands()) {
            uint32_t tag = 0;
            std::vector<uint8_t> data;
            // Commands that are not custom ones are skipped, so the counts in the tests cover tags
            // only.
            if (progsim::SplitCustom(c, tag, data)) out.emplace_back(tag, data);
        }
        return out;
    }
    // Records each message box and answers it with IDOK, so that no test waits for a user.
    support::MsgBoxRecorder boxes{IDOK};
};

// Writes 16-bit values low byte first: 179 becomes B3 00.
std::vector<uint8_t> Halves(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}

// Appends one filter of 13 bytes: the halves 1 and 9, the partition byte and the two sizes. The 9
// equals the bytes that follow it, 1 + 4 + 4. Part 2 with 100 and 200 gives 01 00 09 00 02 64 00
// 00 00 C8 00 00 00.
void AppendFilter(std::vector<uint8_t>& out, uint8_t part, uint32_t minSize, uint32_t maxSize)
{
    auto h = Halves({1, 9});
    out.insert(out.end(), h.begin(), h.end());
    out.push_back(part);
    auto w = Words({minSize, maxSize});
    out.insert(out.end(), w.begin(), w.end());
}

} // namespace

TEST_F(EmmcTest, ExtCSDConfigurationBecomesTheExactTagBytes)
{
    // The count is 3 although the JSON lists four filters: the one whose sizes are both 0 is left
    // out. A filter with just one size at 0 is kept.
    std::vector<uint8_t> filters = Halves({3});
    AppendFilter(filters, 2, 100, 200);
    // The name "Boot9" gives partition 0, while "boot2" gives 2 and "ENHANCED" gives 9.
    AppendFilter(filters, 0, 0, 7);
    AppendFilter(filters, 9, 1, 0);
    struct Case {
        const char* name;
        std::string json;
        // A 16-bit count and then the addresses, each cut to 16 bits: 65570 is 65536 + 34 and
        // arrives as 34.
        std::vector<uint8_t> ignore;
        std::vector<uint8_t> sizes;  // empty: no size-filter tag
    } cases[] = {
        {"no members", "{}", Halves({0}), {}},
        {"two addresses", R"({"IgnoreRegAddr":[{"ByteAddr":179},{"ByteAddr":65570}]})", Halves({2, 179, 34}), {}},
        {"filters",
         R"({"SizeFilter":[{"PartIdx":"boot2","MinSize":100,"MaxSize":200},{"PartIdx":"Boot9","MinSize":0,"MaxSize":7},
             {"PartIdx":"User","MinSize":0,"MaxSize":0},{"PartIdx":"ENHANCED","MinSize":1,"MaxSize":0}]})",
         Halves({0}), filters},
        {"only empty filters", R"({"SizeFilter":[{"PartIdx":"User","MinSize":0,"MaxSize":0}]})", Halves({0}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim().ClearRecords();
        EXPECT_EQ(SendExtCSDRecycleConfig(&link, Text(c.json)), 0);
        auto customs = Customs();
        // The ignore-address tag goes out even with no addresses, as a bare count of 0. The
        // size-filter tag goes out only if a filter is left after the empty ones are dropped.
        ASSERT_EQ(customs.size(), c.sizes.empty() ? 1u : 2u);
        EXPECT_EQ(customs[0].first, 0x1000011fu);
        EXPECT_EQ(customs[0].second, c.ignore);
        if (!c.sizes.empty()) {
            EXPECT_EQ(customs[1].first, 0x10000122u);
            EXPECT_EQ(customs[1].second, c.sizes);
        }
    }
}

TEST_F(EmmcTest, MoreThan126AddressesSendTheWholeTable)
{
    std::string json = R"({"IgnoreRegAddr":[)";
    for (int i = 0; i < 130; ++i) json += (i ? "," : "") + std::string(R"({"ByteAddr":)") + std::to_string(i + 1) + "}";
    json += "]}";
    Sim().ClearRecords();
    EXPECT_EQ(SendExtCSDRecycleConfig(&link, Text(json)), 0);
    auto customs = Customs();
    ASSERT_EQ(customs.size(), 1u);
    const auto& table = customs[0].second;
    // 256 bytes are 128 halves: the count and 127 places.
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[0] | table[1] << 8, 130);
    // Address n sits at byte 2n, because the count takes the first half. Byte 252 therefore holds
    // address 126, the last one stored, and the place after it stays 0, while the count still says
    // 130.
    EXPECT_EQ(table[2 * 126] | table[2 * 126 + 1] << 8, 126);
    EXPECT_EQ(table[2 * 127] | table[2 * 127 + 1] << 8, 0);
}

TEST_F(EmmcTest, RefusedConfigurationsSendNothing)
{
    std::string eleven = R"({"SizeFilter":[)";
    // One filter more than the ten allowed. This is the case that returns -1 and shows a message
    // box; text that cannot be parsed is only logged and returns 0.
    for (int i = 0; i < 11; ++i) eleven += (i ? "," : "") + std::string(R"({"PartIdx":"User","MinSize":1,"MaxSize":2})");
    eleven += "]}";
    Sim().ClearRecords();
    EXPECT_EQ(SendExtCSDRecycleConfig(&link, Text(eleven)), -1);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.texts[0], "The Size Filter Array In ExtCSD.cfg Is Larger Than 10, Check Please.");

    EXPECT_EQ(SendExtCSDRecycleConfig(&link, Text("{\"IgnoreRegAddr\": [")), 0);
    EXPECT_TRUE(logs.Has("[Site:Sim01] Parser ExtCSD Configure For Recycle Chips Failed"));
    // Nested deeper than the parser allows: refused on the download thread
    // like any other bad text.
    logs.Clear();
    // The log gives 1004 bytes although Text added a zero byte: the terminator is not counted.
    EXPECT_EQ(SendExtCSDRecycleConfig(&link, Text(std::string(1004, '['))), 0);
    EXPECT_TRUE(logs.Has("JSON Text Refused (1004 Bytes)"));
    EXPECT_TRUE(logs.Has("[Site:Sim01] Parser ExtCSD Configure For Recycle Chips Failed"));
    EXPECT_EQ(SendExtCSDRecycleConfig(&link, CSerial()), 0);
    // The records were cleared once, before the first call, so this covers each refused
    // configuration above.
    EXPECT_TRUE(Sim().Commands().empty());
}

TEST_F(EmmcTest, DownloadSendsOptionsDriverParametersVerificationAndExtCSD)
{
    CProjInfo& project = GProjInfo();
    CeMMCOption& e = project.m_emmcOption;
    // Each byte holds its own index, so a last byte of 255 shows that the table arrived in full
    // and in place.
    for (uint32_t i = 0; i < 256; ++i) e.m_driverParam.bytes[i] = uint8_t(i);
    e.m_verify[1].partIndex = 1;
    e.m_verify[1].VerifyEn = 1;
    e.m_verify[1].checksum = 0xA1B2C3D4;
    e.m_extCSDCopy = Text(R"({"IgnoreRegAddr":[{"ByteAddr":33}]})");
    // The expected option bytes are taken from SerialToDevice before the download, so the test
    // compares the tag with that method's output and not with a fixed layout.
    CSerial options;
    e.SerialToDevice(options);
    const std::vector<uint8_t> optionBytes(options.GetData(), options.GetData() + options.GetLength());

    for (uint32_t verify : {0u, 1u}) {
        SCOPED_TRACE(verify);
        e.m_verifyPresent = verify;
        Sim().ClearRecords();
        ASSERT_EQ(DownloadEMMCConfig(&link, project), 0);
        auto customs = Customs();
        std::vector<uint32_t> tags;
        for (auto& c : customs) tags.push_back(c.first);
        // The order matters: options, driver parameters, verification if present, then the ExtCSD
        // configuration.
        std::vector<uint32_t> expect = {0x10000100, 0x10000118};
        if (verify) expect.push_back(0x1000011c);
        expect.push_back(0x1000011f);
        ASSERT_EQ(tags, expect);
        EXPECT_EQ(customs[0].second, optionBytes);
        EXPECT_EQ(customs[1].second.size(), 256u);
        EXPECT_EQ(customs[1].second[255], 255);
        if (verify) {
            // Eight entries of 7 bytes make 56. Entry 1 starts at byte 7 with its partition index,
            // and its checksum lies 3 bytes further in, at bytes 10 to 13.
            ASSERT_EQ(customs[2].second.size(), 56u);
            EXPECT_EQ(customs[2].second[7], 1);
            EXPECT_EQ(Word(customs[2].second, 10), 0xA1B2C3D4u);
        }
        // Taken from the back because its position depends on verify: index 2 without the
        // verification tag, index 3 with it.
        EXPECT_EQ(customs.back().second, Halves({1, 33}));
    }
    // The download also leaves handlers on the link for tags the programmer sends. The first one
    // must carry this project as its context; for the second only its presence is checked.
    CustomTagEntry entry{};
    ASSERT_TRUE(link.FindCustomTag(0x1000011d, &entry));
    EXPECT_EQ(entry.context, &project);
    EXPECT_TRUE(link.FindCustomTag(0x10000121, nullptr));
}

TEST_F(EmmcTest, FailuresOfTheDownloadSteps)
{
    CProjInfo& project = GProjInfo();
    progsim::FamilyScript script;
    // The site refuses the driver parameters with 4. The changed script takes effect only when
    // PlayFamily is called with it again.
    script.tagStatus[0x10000118] = 4;
    progsim::PlayFamily(Sim(), script);
    EXPECT_EQ(DownloadEMMCConfig(&link, project), rcode::download::kFailed);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download eMMC DrverPara Error: Command Execute, ErrCode=4"));

    // Assigning a new map drops the earlier refusal, so only the options, the first tag of the
    // download, are refused now.
    script.tagStatus = {{0x10000100, 6}};
    progsim::PlayFamily(Sim(), script);
    Sim().ClearRecords();
    EXPECT_EQ(DownloadEMMCConfig(&link, project), rcode::download::kFailed);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download eMMC Config Error: Command Execute, ErrCode=6"));
    EXPECT_EQ(Customs().size(), 1u) << "nothing after the refused options";
}

// A plain test without a simulated site: both handlers must return 0 when device and context are
// null, so they may not use either before checking it.
TEST(EmmcHandlers, RequestsWithoutAProjectAreAnsweredAndDropped)
{
    uint8_t cid[16] = {};
    EXPECT_EQ(LogCIDTagHandler(nullptr, nullptr, 0x1000011d, sizeof cid, cid), 0);
    EXPECT_EQ(LogCmdRespTagHandler(nullptr, nullptr, 0x10000121, sizeof cid, cid), 0);
}
