// The simulated programmer's operations give the chips' real states: one
// sequence of operations on a site, each with the result every socket must
// report, as result words (request 157) and as error codes (tag 0x20000402)
// that reach the site record and the report.
#include "common/Checksum.h"
#include "devlink/CmdExchange.h"
#include "devlink/EmmcDownload.h"
#include "devlink/ProjectDownload.h"
#include "devlink/SiteTags.h"
#include "project/CChipOption.h"
#include "progsim/SimFamily.h"
#include "support/DevTestUtil.h"
#include "support/RecordingLinkPorts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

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

// The project's options list the steps of Program, as a project created with
// a PROGRAM property ("BLANK|ERASE IF BLANK FAIL|PROGRAM|...") lists them,
// and go to the site as a project download sends them.
class ProgramSequence : public SimOperations {
protected:
    void Sequence(const char* steps)
    {
        CChipOption& options = GProjInfo().m_options;
        options.Reset();
        OperationEntry program;
        program.id = SUBOP_PROGRAM;
        program.chipBit = 0x2;
        program.flags = OPENTRY_STARTABLE;
        program.name = "Program";
        options.m_ops.push_back(program);
        ASSERT_EQ(options.SetProperty("PROGRAM", steps), 0) << steps;
        ASSERT_EQ(DownloadChipOption(&link, GProjInfo(), 0xFF), 0);
    }
    void TearDown() override
    {
        GProjInfo().m_options.Reset();
        SimOperations::TearDown();
    }
};

} // namespace

// Program carries out the steps of its sequence on each socket's chip: an
// erased chip, one another project wrote (with bits its data must set
// again), one holding the data already; no chip in socket 8. Each socket
// fails with the code of the step it failed; the sequence's Secure is not
// simulated and leaves the chips readable.
TEST_F(ProgramSequence, ProgramCarriesOutTheStepsOfItsSequence)
{
    const std::vector<uint8_t> data = buffer.Get(0, Sim().ChipSize());
    const std::vector<uint8_t> other(Sim().ChipSize(), 0x00);
    const uint32_t E = 0x208C;
    const struct Case {
        const char* steps;
        std::vector<progsim::SimFailure> scripted;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"BLANK|ERASE IF BLANK FAIL|PROGRAM|VERIFY|SECURE", {}, {P, P, P, P, P, P, P, E}},
        {"ERASE|PROGRAM", {}, {P, P, P, P, P, P, P, E}},
        // Without the erase, a chip not blank fails the Blank Check ...
        {"BLANK|PROGRAM|VERIFY", {}, {P, 0x2071, 0x2071, P, P, P, P, E}},
        // ... and without the Blank Check it fails Program, as it always did.
        {"PROGRAM|VERIFY", {}, {P, 0x2074, P, P, P, P, P, E}},
        // Only chips found not blank are erased: the erased chip's scripted
        // Erase failure is never met.
        {"BLANK|ERASE IF BLANK FAIL|PROGRAM", {{0, 65, 0x2073, 1}, {1, 65, 0x2073, 1}}, {P, 0x2073, P, P, P, P, P, E}},
        // A socket's scripted Verify or Illegal Check failure fails it in
        // that step.
        {"PROGRAM|VERIFY", {{3, 67, 0x2075, 1}}, {P, 0x2074, P, 0x2075, P, P, P, E}},
        {"ILLEGAL|PROGRAM", {{4, 68, 0x2072, 1}}, {P, 0x2074, P, P, 0x2072, P, P, E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        ASSERT_NO_FATAL_FAILURE(Sequence(c.steps));
        Sim().SetChipPresent(7, false);
        for (int s : {0, 3, 4, 5, 6}) Sim().SetMemory(s, {0xFF});
        Sim().SetMemory(1, other);
        Sim().SetMemory(2, data);
        for (const progsim::SimFailure& f : c.scripted) Sim().FailOperation(f);
        EXPECT_EQ(Run(66), c.codes);
        for (int s = 0; s < 7; ++s) {
            if (c.codes[size_t(s)] == P) {
                EXPECT_EQ(Sim().Memory(s), data) << s;
            }
        }
        if (c.codes[1] == 0x2071) {
            EXPECT_EQ(Sim().Memory(1), other) << "a chip that failed its Blank Check is kept";
        }
        Sim().ClearFailures();
    }
    // The chips the last Program wrote are erased and written anew, and the
    // sequence's Secure leaves them readable.
    ASSERT_NO_FATAL_FAILURE(Sequence("BLANK|ERASE IF BLANK FAIL|PROGRAM|VERIFY|SECURE"));
    logs.Clear();
    EXPECT_EQ(Run(66), (std::vector<uint32_t>{P, P, P, P, P, P, P, E}));
    for (int s = 0; s < 7; ++s) EXPECT_EQ(Sim().Memory(s), data) << s;
    EXPECT_TRUE(logs.Has("Secure: not simulated")) << logs.Text();
    EXPECT_EQ(Run(67), (std::vector<uint32_t>{P, P, P, P, P, P, P, E}));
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

namespace {

// The demo eMMC chip's buffers: a 14.6 GiB USER and 4 MiB boot partitions.
constexpr const char* kCardBuffers =
    "<DataPane BufNum = \"3\">\n"
    "<Buffer Name = \"USER\" AddrRange = \"0,3A3DFFFFF\" OrgValue = \"0\"></Buffer>\n"
    "<Buffer Name = \"BOOT1\" AddrRange = \"3A3E00000,3A41FFFFF\" OrgValue = \"0\"></Buffer>\n"
    "<Buffer Name = \"Boot2\" AddrRange = \"3A4200000,3A45FFFFF\" OrgValue = \"0\"></Buffer>\n"
    "</DataPane>\n";
constexpr uint32_t kUserBlocks = uint32_t(0x3A3E00000ull / 512);

// A site whose sockets hold eMMC cards: the chip of the project is the demo
// card, the master card holds the runs of the project's files, and the
// project's eMMC options list them as an eMMC programmer receives them.
class EmmcCards : public ProjectChips {
protected:
    struct Piece {
        uint32_t partition, first, blocks;
    };
    void SetUp() override
    {
        ProjectChips::SetUp();
        Download(0, 0x03000001, kCardBuffers);
    }
    void TearDown() override
    {
        GProjInfo().m_emmcOption.Reset();
        ProjectChips::TearDown();
    }
    static std::vector<uint8_t> Bytes(const Piece& r)
    {
        std::vector<uint8_t> b(size_t(r.blocks) * 512);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + (i >> 9) + r.first + r.partition);
        return b;
    }
    // The master card holds the runs (unless told not to); the options list
    // them with their CRC-16 and the ExtCSD configuration; 0 or the
    // download's result.
    int Project(const std::vector<Piece>& runs, bool onMaster = true, const eMMCExtCSDConfig& extCSD = {})
    {
        CeMMCOption& e = GProjInfo().m_emmcOption;
        e.Reset();
        e.m_operation = 1;
        e.m_flags = 0x1F7;
        e.m_fileListWord = 7;
        for (uint32_t i = 0; i < 32; ++i) e.m_authKey[i] = uint8_t(0xA0 + i);
        e.m_extCSD = extCSD;
        for (const Piece& r : runs) {
            const std::vector<uint8_t> b = Bytes(r);
            if (onMaster) Sim().EmmcCard().WriteBlocks(r.partition, r.first, r.blocks, b.data());
            eMMCFileRecord rec;
            rec.SetStartBlock(r.first);
            rec.bytes[4] = uint8_t(r.blocks);
            rec.bytes[5] = uint8_t(r.blocks >> 8);
            rec.SetWord12(Crc16Update(0, b.data(), uint32_t(b.size())));
            rec.SetPartition(uint8_t(r.partition));
            e.m_files.push_back(rec);
        }
        e.m_fileCount = uint32_t(e.m_files.size());
        return DownloadEMMCConfig(&link, GProjInfo());
    }
    std::vector<uint32_t> All(uint32_t code) { return std::vector<uint32_t>(8, code); }
};

} // namespace

TEST_F(EmmcCards, TheProjectsFilesGoFromTheMasterCardOntoEveryCard)
{
    // A run across the master's memory chunks, one in BOOT1, and the last
    // blocks of the 14.6 GiB USER area.
    const std::vector<Piece> runs = {{0, 0x1000, 2048 + 5}, {1, 0, 96}, {0, kUserBlocks - 16, 16}};
    ASSERT_EQ(Project(runs), 0);
    EXPECT_EQ(Sim().CardAreas()[0], 0x3A3E00000ull);
    EXPECT_EQ(Sim().CardAreas()[2], 4u << 20) << "names are matched without case";
    std::vector<uint32_t> oneAltered = All(P);
    oneAltered[2] = 0x2075;
    struct Step {
        uint32_t op;
        std::vector<uint32_t> codes;
        std::function<void()> before;
    } steps[] = {
        {53, All(P), nullptr},
        {67, All(0x2075), nullptr},                   // nothing written yet
        {66, All(P), nullptr},
        {67, All(P), nullptr},
        {53, All(0x2071), nullptr},                   // a card with the files is not blank
        {67, oneAltered, [&] { EXPECT_TRUE(Sim().AlterCard(2, 0, 0x1000 * 512 + 7)); }},
        {66, All(P), nullptr},                        // written again
        {67, All(P), nullptr},
        {65, All(P), nullptr},
        {53, All(P), nullptr},
        {67, All(0x2075), nullptr},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (steps[i].before) steps[i].before();
        panel.progress.clear();
        EXPECT_EQ(Run(steps[i].op), steps[i].codes) << "step " << i << " operation " << steps[i].op;
    }
    EXPECT_EQ(Run(66), All(P));
    // Every card holds the files' bytes where they go, and only those.
    for (int s : {0, 7}) {
        for (const Piece& r : runs)
            EXPECT_EQ(Sim().ReadCard(s, r.partition, uint64_t(r.first) * 512, r.blocks * 512), Bytes(r));
        EXPECT_EQ(Sim().ReadCard(s, 0, 0x1000 * 512 - 512, 512), std::vector<uint8_t>(512, 0xFF));
        EXPECT_LT(Sim().CardBytesHeld(s), 2u << 20);
    }
    // The progress counts the KiB of the files.
    ASSERT_FALSE(panel.progress.empty());
    const uint32_t kib = (2048 + 5 + 96 + 16) / 2 + 1;
    EXPECT_EQ(panel.progress.back(), std::make_pair(kib, kib));
}

TEST_F(EmmcCards, CardOperationsRefusedWithTheReason)
{
    eMMCExtCSDConfig gpp;
    gpp.bytes[eMMCExtCSDConfig::HC_ERASE_GRP_SIZE] = 1;
    gpp.bytes[eMMCExtCSDConfig::HC_WP_GRP_SIZE] = 16;
    gpp.bytes[92] = 8;   // GPP1: 64 MiB
    const struct Case {
        const char* name;
        std::function<int()> project;
        std::vector<uint32_t> program, verify;
        const char* line;   // the site's line in the log, empty for none
    } cases[] = {
        {"no eMMC options (a programmer that is sent none)", [&] { return 0; }, All(0x2074), All(0x2075),
         "eMMC: no eMMC options were downloaded to this programmer"},
        {"the master card does not hold the files", [&] { return Project({{0, 64, 8}}, false); }, All(0x2074),
         All(0x2075),
         "eMMC: the master card does not hold the run at block 0x40 of USER (8 blocks)"},
        {"a run past BOOT2", [&] { return Project({{2, 8190, 4}}); }, All(0x2074), All(0x2075),
         "eMMC: the run at block 0x1FFE of BOOT2 (4 blocks) lies outside the card"},
        {"GPP1 the chip does not name, not configured", [&] { return Project({{4, 0, 8}}); }, All(0x2074), All(0x2075),
         "lies outside the card"},
        {"GPP1 configured by the options", [&] { return Project({{4, 131064, 8}}, true, gpp); }, All(P), All(P), ""},
        {"no files", [&] { return Project({}); }, All(P), All(P), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Download(0, 0x03000001, kCardBuffers);   // a new project: its options come after it
        ASSERT_EQ(c.project(), 0);
        logs.Clear();
        panel.Clear();
        EXPECT_EQ(Run(66), c.program);
        EXPECT_EQ(Run(67), c.verify);
        if (*c.line) {
            EXPECT_TRUE(panel.Has(c.line) || logs.Has(c.line)) << logs.Text();
        }
    }
    // Erase and Blank Check need no options.
    Download(0, 0x03000001, kCardBuffers);
    EXPECT_EQ(Run(65), All(P));
    EXPECT_EQ(Run(53), All(P));
}

// Options and chip descriptions the site cannot read are refused, as a
// programmer refuses a bad project: the download fails with the step's
// reason, the simulator says why, and the site serves on.
TEST_F(ProjectChips, BadCardDescriptionsAndOptionsAreRefusedAndTheSiteServesOn)
{
    const struct {
        const char* name;
        const char* buffers;
        const char* note;
    } descriptions[] = {
        // Cut to 64 bits it would read as 0: a range of one byte.
        {"address of 17 digits", "<Buffer Name = \"USER\" AddrRange = \"0,10000000000000000\"></Buffer>",
         "buffer \"USER\" has the address range \"0,10000000000000000\""},
        {"range in reverse", "<Buffer Name = \"BOOT1\" AddrRange = \"400000,3FFFFF\"></Buffer>", "not two hexadecimal"},
        {"not hexadecimal", "<Buffer Name = \"USER\" AddrRange = \"0x0,0xFF\"></Buffer>", "not two hexadecimal"},
        {"whole 64-bit range", "<Buffer Name = \"USER\" AddrRange = \"0,FFFFFFFFFFFFFFFF\"></Buffer>",
         "not two hexadecimal"},
    };
    for (const auto& d : descriptions) {
        SCOPED_TRACE(d.name);
        ChipRecord& chip = GProjInfo().m_chipData.m_chip;
        chip.Reset();
        chip.name = "CARD";
        chip.progType = 0x03000001;
        chip.buffInfo = d.buffers;
        EXPECT_NE(DownloadChipData(&link, GProjInfo()), 0);
        ASSERT_FALSE(Sim().Notes().empty());
        EXPECT_NE(Sim().Notes().back().find(d.note), std::string::npos) << Sim().Notes().back();
    }
    // A description with leading zeros and a quote that never closes reads.
    Download(0, 0x03000001, "<Buffer Name = \"USER\" AddrRange = \"00000000000000000000,FFFFF\"></Buffer> Name = \"");
    EXPECT_EQ(Sim().CardAreas()[0], 0x100000u);

    // Options the site cannot read are answered 1, which fails the eMMC
    // download ("Load eMMC Option Failed").
    std::vector<uint8_t> cut = Words({1, 0x1F7, 0, 7, 2});   // two file records announced, none sent
    cut.resize(cut.size() + 211 + 32, 0);
    EXPECT_EQ(CustomDoCmd(&link, 0x10000100, cut.data(), uint32_t(cut.size())), 1);
    EXPECT_NE(Sim().Notes().back().find("eMMC options refused: 2 file records"), std::string::npos)
        << Sim().Notes().back();
    // The site serves on: the next project is taken and its chips work.
    Download(0x100);
    EXPECT_EQ(Run(66), std::vector<uint32_t>(8, P));
    EXPECT_EQ(Run(67), std::vector<uint32_t>(8, P));
}
