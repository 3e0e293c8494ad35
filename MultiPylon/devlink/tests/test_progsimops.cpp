// The simulated programmer's operations give the chips' real states: one
// sequence of operations on a site, each with the result every socket must
// report, as result words (request 157) and as error codes (tag 0x20000402)
// that reach the site record and the report.
#include "devlink/CmdExchange.h"
#include "devlink/ProjectDownload.h"
#include "devlink/SiteTags.h"
#include "progsim/SimFamily.h"
#include "support/DevTestUtil.h"
#include "support/RecordingLinkPorts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class SimOperations : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        ports.report = &report;
        link.SetPorts(&ports);
        std::vector<uint8_t> content(buffer.GetSize());
        for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + 3);
        buffer.Assign(content);
    }
    // Runs the operation; the codes every socket reported (0x4000 a pass).
    std::vector<uint32_t> Run(uint32_t op)
    {
        panel.results.clear();
        EXPECT_EQ(DoCmd(op, &link, nullptr, 0, nullptr), 0) << op;
        EXPECT_EQ(panel.results.size(), 1u) << op;
        return std::vector<uint32_t>(site.sktErrCode, site.sktErrCode + 8);
    }
    LinkPorts ports;
    RecordingSiteReport report;
};

constexpr uint32_t P = 0x4000;

} // namespace

TEST_F(SimOperations, OperationsGiveTheChipsRealStates)
{
    Sim().SetChipPresent(7, false);
    Sim().SetIllegalChip(6, true);
    Sim().FailOperation({4, 66, 0x2074, 1});   // socket 5 fails its first Program
    const uint32_t E = 0x208C;                  // no chip in socket 8
    struct Step {
        uint32_t op;
        std::vector<uint32_t> codes;
    } steps[] = {
        {53, {P, P, P, P, P, P, P, E}},
        {66, {P, P, P, P, 0x2074, P, P, E}},
        {67, {P, P, P, P, 0x2075, P, P, E}},       // socket 5 was never written
        {53, {0x2071, 0x2071, 0x2071, 0x2071, P, 0x2071, 0x2071, E}},
        {66, {P, P, P, P, P, P, P, E}},            // the failure was scripted once
        {68, {P, P, P, P, P, P, 0x2072, E}},
        {63, {P, P, P, P, P, P, P, E}},
        {61, {0x208A, 0x208A, 0x208A, 0x208A, 0x208A, 0x208A, 0x208A, E}},
        {67, {0x208A, 0x208A, 0x208A, 0x208A, 0x208A, 0x208A, 0x208A, E}},
        {65, {P, P, P, P, P, P, P, E}},
        {53, {P, P, P, P, P, P, P, E}},
        {66, {P, P, P, P, P, P, P, E}},
        {61, {P, P, P, P, P, P, P, E}},
        {67, {P, P, P, P, P, P, P, E}},
    };
    size_t n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(Run(s.op), s.codes) << "step " << n << " operation " << s.op;
        std::vector<uint32_t> words;
        for (uint32_t c : s.codes) words.push_back(c == P ? 2u : 4u);
        EXPECT_EQ(panel.results.at(0), words) << "step " << n;
        ++n;
    }
    // Every result reached the report: one call per operation, eight codes.
    const auto calls = report.Calls();
    ASSERT_EQ(calls.size(), n);
    EXPECT_EQ(calls[1].codes, steps[1].codes);
    EXPECT_EQ(calls[1].sn, "PSIM0001");
    EXPECT_EQ(calls[1].adapters.at(4).serial, site.adapters[4].serial);
}

TEST_F(SimOperations, ProgramWritesLikeFlash)
{
    std::vector<uint8_t> bytes = buffer.Content();
    std::vector<uint8_t> first(bytes.begin(), bytes.begin() + Sim().ChipSize());
    EXPECT_EQ(Run(66)[0], P);
    EXPECT_EQ(Sim().Memory(0), first);
    // The same data again: a socket whose memory changed meanwhile is
    // written and compared anew, the others still pass.
    Sim().SetMemory(2, std::vector<uint8_t>(first.size(), 0x00));
    Sim().SetMemory(3, {0xFF});   // erased
    auto codes = Run(66);
    EXPECT_EQ(codes[0], P);
    EXPECT_EQ(codes[2], 0x2074u);
    EXPECT_EQ(codes[3], P);   // bits that only need clearing are cleared
    EXPECT_EQ(Sim().Memory(3), first);
    Sim().SetMemory(3, {0xFF});   // erased
    codes = Run(67);
    EXPECT_EQ(codes[0], P);
    EXPECT_EQ(codes[3], 0x2075u);
    // Data that only clears bits can go over it without an erase.
    for (auto& b : bytes) b &= 0xF0;
    buffer.Assign(bytes);
    std::vector<uint8_t> cleared(bytes.begin(), bytes.begin() + Sim().ChipSize());
    EXPECT_EQ(Run(66)[0], P);
    EXPECT_EQ(Sim().Memory(0), cleared);
    // Data that needs a bit set again fails, and no bit was set.
    for (auto& b : bytes) b = uint8_t(~b);
    buffer.Assign(bytes);
    EXPECT_EQ(Run(66)[0], 0x2074u);
    const std::vector<uint8_t> after = Sim().Memory(0);
    EXPECT_EQ(after[0], uint8_t(cleared[0] & bytes[0]));
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i] & ~cleared[i], 0) << i;
    // Read sends the chip back through request 152.
    ASSERT_EQ(Run(61)[0], P);
    EXPECT_EQ(buffer.Get(0, after.size()), after);
}

TEST_F(SimOperations, ActiveSocketsComeFromTheLastChipOptions)
{
    ASSERT_EQ(DownloadChipOption(&link, GProjInfo(), 0x05), 0);
    EXPECT_EQ(Sim().ActiveMask(), 0x05u);
    Run(66);
    EXPECT_EQ(panel.results.at(0), (std::vector<uint32_t>{2, 0, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Sim().Memory(1), std::vector<uint8_t>(Sim().ChipSize(), 0xFF));
    EXPECT_EQ(report.Calls().back().codes, (std::vector<uint32_t>{P, 0, P, 0, 0, 0, 0, 0}));
}

TEST_F(SimOperations, AdaptersCountInsertionsAndFailures)
{
    Sim().SetAdapter(1, {0xAD00000000001234ull, 10, 50, 2, 0x07});
    Sim().FailSocket(1, 0x2074);
    Run(66);
    Run(53);
    ASSERT_EQ(CustomDoCmd(&link, TAG_ADP_COUNTER, nullptr, 0), 0);
    EXPECT_EQ(site.dwAdpRecCount, 8u);
    EXPECT_EQ(site.adapters[1].current, 12u);
    EXPECT_EQ(site.adapters[1].limit, 50u);
    EXPECT_EQ(site.adapters[0].current, 2u);
    ASSERT_EQ(CustomDoCmd(&link, TAG_ADP_COUNTER_BLOCKS, nullptr, 0), 0);
    EXPECT_EQ(site.adapters[1].failCount, 4u);
    EXPECT_EQ(site.adapters[1].flag, 0x07);
    ASSERT_EQ(CustomDoCmd(&link, TAG_ADP_SERIALS, nullptr, 0), 0);
    EXPECT_EQ(site.adapters[1].serial, 0xAD00000000001234ull);
    EXPECT_EQ(site.adapters[0].serial, Sim().Adapter(0).serial);
}

TEST_F(SimOperations, AdapterRecordsAskedByFirmwareVersion)
{
    struct Case {
        const char* firmware;
        uint32_t tag;
    } cases[] = {{"V0.74", TAG_ADP_COUNTER}, {"V0.75", TAG_ADP_COUNTER_BLOCKS}, {"V0.100", TAG_ADP_COUNTER_BLOCKS},
                 {"", TAG_ADP_COUNTER}};
    for (const Case& c : cases) {
        site.strFwVersion = c.firmware;
        Sim().ClearRecords();
        std::memset(site.adapters, 0, sizeof site.adapters);
        ASSERT_EQ(RequestAdapterRecords(&link), 0) << c.firmware;
        EXPECT_EQ(progsim::CommandTrace(Sim().Commands()),
                  (std::vector<std::string>{c.tag == TAG_ADP_COUNTER ? "163:0x20000401" : "163:0x20000403",
                                            "163:0x20000501"}))
            << c.firmware;
        EXPECT_EQ(site.adapters[3].serial, Sim().Adapter(3).serial);
        EXPECT_EQ(site.adapters[3].limit, Sim().Adapter(3).limit);
        // Only the counter blocks carry the fail count.
        EXPECT_EQ(site.adapters[3].failCount, c.tag == TAG_ADP_COUNTER ? 0xFFFFFFFFu : 0u) << c.firmware;
    }
}

namespace {

// A simulated programmer that knows its chip from the project, with
// chunks that do not divide its blocks of memory.
class ProjectChips : public SimOperations {
protected:
    void Configure(progsim::SimConfig& cfg) override
    {
        cfg.chipFromProject = true;
        cfg.chunkSize = 0x3000;
    }
    // The chip data of a project with this chip go to the site.
    void Download(uint32_t buffSize, uint32_t progType = 0, const char* buffInfo = "")
    {
        ChipRecord& chip = GProjInfo().m_chipData.m_chip;
        chip.Reset();
        chip.name = "CHIP";
        chip.buffSize = buffSize;
        chip.progType = progType;
        chip.buffInfo = buffInfo;
        ASSERT_EQ(DownloadChipData(&link, GProjInfo()), 0);
    }
    void TearDown() override
    {
        GProjInfo().m_chipData.m_chip.Reset();
        SimOperations::TearDown();
    }
};

} // namespace

TEST_F(ProjectChips, EverySocketTakesTheChipOfTheProject)
{
    const std::vector<uint32_t> allPass(8, P);
    // Data on both sides of the memory's 64 KiB blocks, erased bytes after.
    std::vector<uint8_t> content(0x25000, 0xFF);
    for (size_t i = 0; i < 0x12345; ++i) content[i] = uint8_t(i * 7 + 3);
    buffer.Assign(content);
    struct Case {
        uint32_t size;
        bool programmed;   // the chips hold the data before Program
    } cases[] = {
        {0x100, false},     // the 256-byte EEPROM: one short read
        {0x25000, false},   // a chip larger than the first one
        {0x25000, true},    // the same chip again keeps what it holds
        {0x100, false},     // another chip comes erased
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Download(c.size);
        EXPECT_EQ(Sim().ChipSize(), c.size);
        const std::vector<uint8_t> want(content.begin(), content.begin() + c.size);
        EXPECT_EQ(Run(67), c.programmed ? allPass : std::vector<uint32_t>(8, 0x2075));
        panel.progress.clear();
        EXPECT_EQ(Run(66), allPass);
        EXPECT_EQ(Run(67), allPass);
        for (int s : {0, 7}) EXPECT_EQ(Sim().Memory(s), want) << s;
        ASSERT_FALSE(panel.progress.empty());
        EXPECT_EQ(panel.progress.back(), std::make_pair(c.size, c.size));
    }
    // Erase and Blank Check go over the whole chip, block edges included.
    Download(0x25000);
    EXPECT_EQ(Run(66), allPass);
    EXPECT_EQ(Run(65), allPass);
    EXPECT_EQ(Run(53), allPass);
    EXPECT_EQ(Sim().Memory(3), std::vector<uint8_t>(0x25000, 0xFF));
}

TEST_F(ProjectChips, AnEmmcChipSizesTheCardAndHasNoDataToGoThrough)
{
    Download(0, 0x03000001,
             "<DataPane BufNum = \"3\">\n"
             "<Buffer Name = \"USER\" AddrRange = \"0,3A3DFFFFF\" OrgValue = \"0\"></Buffer>\n"
             "<Buffer Name = \"BOOT1\" AddrRange = \"3A3E00000,3A41FFFFF\" OrgValue = \"0\"></Buffer>\n"
             "<Buffer Name = \"GPP1\" AddrRange = \"3A4200000,3A61FFFFF\" OrgValue = \"0\"></Buffer>\n"
             "</DataPane>\n");
    EXPECT_EQ(Sim().ChipSize(), 0u);
    const std::vector<uint8_t> info = Sim().EmmcCard().CardInfo();
    EXPECT_EQ(Word(info, 247), 0x3A3E00000ull >> 20);   // USER in MiB
    EXPECT_EQ(Word(info, 259), 32u);                    // BOOT in 128 KiB units
    EXPECT_EQ(Word(info, 271), 64u);                    // GPP1 in 512 KiB units
    buffer.Assign({});
    for (uint32_t op : {66u, 67u}) {
        panel.progress.clear();
        EXPECT_EQ(Run(op), std::vector<uint32_t>(8, P)) << op;
        EXPECT_EQ(panel.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}})) << op;
    }
}
