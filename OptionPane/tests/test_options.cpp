// The Device Option settings without windows: defaults from the chip's
// operation mask, the flow rules of the operation pages, the option dump,
// option files and checksum names.
#include "OptionPane/COptFile.h"
#include "OptionPane/COptFlowRules.h"
#include "OptionPane/COptionModel.h"
#include "OptionPane/CkSumNames.h"
#include "common/CCfgFile.h"
#include "support/LineLog.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<uint32_t>;

// Reduces a list to its operation names, so that content and order are compared in one go.
std::vector<std::string> Names(const OptOperationList& list)
{
    std::vector<std::string> n;
    for (const auto& op : list) n.push_back(op.name.str());
    return n;
}

// Mask 0x6A has four bits set (0x40, 0x20, 0x08 and 0x02), yet five operations are expected:
// "Erase if blank fail" is an entry of its own, of kind 4. Program is a chain by default, 0x8021,
// then 0x8004, then 0x8006.
TEST(OptionModel, DefaultsFromTheOperationMask)
{
    OptOperationList list = COptionModel::DefaultOperations(0x6A);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Erase", "Erase if blank fail", "Program", "Verify", "Illegal"}));
    EXPECT_EQ(list[0].flow, Codes{0x8003});
    EXPECT_EQ(list[1].kind, 4u);
    EXPECT_EQ(list[2].flow, (Codes{0x8021, 0x8004, 0x8006}));

    struct Case {
        uint32_t mask;
        uint32_t checkId, flags;
    };
    // Bit 0x400 alone leaves flag 0x1, bit 0x4000000 alone leaves 0x2, and the two together with
    // 0x1000 give 0x3 and set checkId. With 0x100000 beside the two flag bits, no flag may remain.
    for (const Case& c : {Case{0x400 | 0x100000 | 0x4000000, 0, 0}, Case{0x400 | 0x4000000 | 0x1000, 1, 0x3},
                          Case{0x4000000, 0, 0x2}, Case{0x400, 0, 0x1}}) {
        COptionModel m;
        // The model starts with stale flags, and below with a stale voltage, so defaults that were
        // merely added to the old state would fail the checks.
        m.flags = 0xF;
        ChipInfoRecord chip{};
        chip.operationMask = c.mask;
        chip.chipSize = 0x10000;
        m.voltages[0][0] = 330;
        m.ApplyChipDefaults(chip);
        EXPECT_EQ(m.checkId, c.checkId) << std::hex << c.mask;
        EXPECT_EQ(m.flags, c.flags) << std::hex << c.mask;
        // The end address is inclusive: a size of 0x10000 gives 0x10000 - 1 = 0xFFFF.
        EXPECT_EQ(m.end, 0xFFFFu);
        EXPECT_EQ(m.voltages[0][0], 0u);
    }
}

// Ties the stored numbers to their printed form: 330 prints as 3.30V and a voltage left at 0 as
// Default. Code 0x8012 reads "Blank" in the flow list but "Blank Check" in the dump.
TEST(OptionModel, DumpAndFlowList)
{
    COptionModel m;
    m.operations = COptionModel::DefaultOperations(0x2 | 0x40 | 0x80);
    m.Find("Program")->flow = {0x8012, 0x8021, 0x8004};
    m.voltages[2][0] = 330;
    m.times[7][0] = 12;
    EXPECT_EQ(m.FlowNames("Program"), (std::vector<CString>{"Blank", "Erase if blank fail", "Program"}));
    EXPECT_EQ(m.PageOperations(), (std::vector<CString>{"Erase", "Program"}));
    support::LineLog log;
    m.Dump(&log, nullptr);
    EXPECT_TRUE(log.Has("    Blank Check -> Erase if blank fail -> Program"));
    EXPECT_TRUE(log.Has("VCCP    : 3.30V"));
    EXPECT_TRUE(log.Has("VCCR    : Default"));
    EXPECT_TRUE(log.Has("Erase timeout       : 12 s"));
    EXPECT_EQ(COptionModel::VoltsToUnits(3.3f), 330u);
    // Volts become hundredths, rounded and not cut off: 3.305 gives 331, where truncation would
    // give 330.
    EXPECT_EQ(COptionModel::VoltsToUnits(3.305f), 331u);
    EXPECT_EQ(COptionModel::VoltsToUnits(0.0f), 0u);
}

// Each case puts a start flow into the page's operation, sets up the rules on it, plays the
// selections and compares the flow. The rules work on the list itself, so op, which points into
// that list, shows the result without any copying back.
TEST(OptionFlows, PageSetupAndRebuild)
{
    using R = COptFlowRules;
    struct Step {
        int id, sel;
    };
    struct Case {
        R::Page page;
        uint32_t mask;
        Codes start;              // the operation's flow before the page is set up
        std::vector<Step> steps;  // selections made on the page
        Codes flow;               // the flow after them
        int margin;               // Margin Verify selection after set-up (-1: not checked)
    };
    // The order of the steps belongs to the rules, not to the order of the selections: in the
    // third case the checksum is chosen after verify and secure, yet 0x8016 comes out ahead of
    // 0x8006 and 0x8013. Margin selection 3 stands for 0x801B followed by 0x801C; a flow holding
    // them the other way round is read as selection 1, and the rebuild keeps 0x801B alone.
    // Selection 0 takes a step out, as the last case does with 0x8006.
    const Case cases[] = {
        // "Erase if CheckBlank Failed" with "Blank Check": the check runs first.
        {R::Page::Program, 0x2 | 0x40 | 0x80, {0x8004}, {{R::kEraseBox, 2}, {R::kCheckBox, 1}}, {0x8012, 0x8021, 0x8004}, -1},
        {R::Page::Program, 0x2 | 0x40000, {0x8004}, {{R::kMarginBox, 3}}, {0x8004, 0x801B, 0x801C}, 0},
        {R::Page::Program, 0x2 | 0x20 | 0x100 | 0x10000, {0x8004}, {{R::kVerifyBox, 1}, {R::kSecureBox, 1}, {R::kChecksumBox, 1}, {R::kTestBox, 1}},
         {0x8004, 0x8016, 0x8006, 0x8013, 0x8022}, -1},
        {R::Page::Verify, 0x20 | 0x40000, {0x8006, 0x801B, 0x801C}, {}, {0x8006, 0x801B, 0x801C}, 3},
        {R::Page::Verify, 0x20 | 0x40000, {0x8006, 0x801C, 0x801B}, {}, {0x8006, 0x801B}, 1},
        {R::Page::Erase, 0x40 | 0x8, {0x8003}, {{R::kCheckBox, 1}}, {0x8003, 0x801F}, -1},
        {R::Page::Read, 0x1 | 0x20, {0x8005}, {{R::kVerifyBox, 1}}, {0x8005, 0x8006}, -1},
        {R::Page::Secure, 0x100 | 0x20, {0x8006, 0x8013}, {{R::kVerifyBox, 0}}, {0x8013}, -1},
    };
    for (const Case& c : cases) {
        OptOperationList list = COptionModel::DefaultOperations(c.mask);
        // Indexed by the numeric value of the page, so the names must stay in the order of the
        // Page enum.
        const char* own[] = {"Program", "Erase", "Read", "Verify", "Secure"};
        OptOperation* op = nullptr;
        for (auto& o : list)
            if (o.name == own[int(c.page)]) op = &o;
        ASSERT_NE(op, nullptr);
        op->flow = c.start;
        R rules(c.page);
        ASSERT_EQ(rules.SetOperations(&list), 0);
        if (c.margin >= 0) {
            EXPECT_EQ(rules.Combo(R::kMarginBox)->sel, c.margin);
        }
        // Select brings the flow up to date by itself; a case without selections has to ask for
        // the rebuild, or its start flow would be compared untouched.
        if (c.steps.empty()) rules.Rebuild();
        for (const Step& s : c.steps) rules.Select(s.id, s.sel);
        EXPECT_EQ(op->flow, c.flow) << "page " << int(c.page) << " mask " << std::hex << c.mask;
    }
    // This list has no Program entry, so the Program page reports -1, while the Secure page is
    // expected to return 0 for the same list.
    OptOperationList none = COptionModel::DefaultOperations(0x1);
    EXPECT_EQ(R(R::Page::Program).SetOperations(&none), -1);
    EXPECT_EQ(R(R::Page::Secure).SetOperations(&none), 0);
}

// Bit 0x80 brings Blank Check and bit 0x8 Illegal Bit Check, behind the Disabled entry at place 0.
// The mask lacks the erase bit 0x40, so the Erase box must exist but be disabled.
TEST(OptionFlows, ChecksOfferedInListOrder)
{
    OptOperationList list = COptionModel::DefaultOperations(0x2 | 0x80 | 0x8);
    COptFlowRules rules(COptFlowRules::Page::Program);
    ASSERT_EQ(rules.SetOperations(&list), 0);
    EXPECT_EQ(rules.Combo(COptFlowRules::kCheckBox)->items,
              (std::vector<CString>{"Disabled", "Blank Check", "Illegal Bit Check"}));
    EXPECT_EQ(rules.Combo(COptFlowRules::kCheckBox)->sel, 1);   // the flow holds 0x8012
    EXPECT_FALSE(rules.Combo(COptFlowRules::kEraseBox)->enabled);
}

// A parameter block, a chip lookup and a filled model for the option file tests. Lookup is handed
// over as a plain function pointer and gets no fixture, which is why the mask it reports is
// static; the constructor sets that mask anew, so a change made by one test does not reach the
// next. The block points to the fixture's log, so a copy of it must not outlive the fixture.
struct OptFixture {
    static int Lookup(OptDlgPara* para, ChipInfoRecord* info)
    {
        if (std::string(para->chipName) != "W25Q128") return 1;
        info->operationMask = dbMask;
        info->chipSize = 0x1000000;
        return 0;
    }
    OptFixture()
    {
        std::memset(&para, 0, sizeof para);
        para.logger = &log;
        para.chipInfo = &Lookup;
        para.programVersion = "V1.2";
        std::snprintf(para.chipName, sizeof para.chipName, "W25Q128");
        std::snprintf(para.checksumPath, sizeof para.checksumPath, "%s", dir.File("sum.chk", "checksum library").c_str());
        // Has to be set before Lookup runs, which copies it into the record: the four bits make
        // 0xE2.
        dbMask = 0x2 | 0x40 | 0x80 | 0x20;
        ChipInfoRecord chip{};
        Lookup(&para, &chip);
        chip.chipWord = 0xC0DE;
        // The defaults come first because they put a voltage back to 0 and create the Program
        // entry that Find returns below. Settings made before this call could be lost.
        model.ApplyChipDefaults(chip);
        model.checksumText = "Byte Sum";
        model.checksumIndex = 1;
        model.voltages[0][0] = 330;
        model.times[10][0] = 77;
        model.Find("Program")->flow = {0x8012, 0x8021, 0x8004};
    }
    static inline uint32_t dbMask = 0;
    support::TempDir dir;
    support::MsgBoxRecorder boxes;
    support::LineLog log;
    OptDlgPara para;
    COptionModel model;
};

TEST(OptionFile, RoundTripAndMaskMismatch)
{
    OptFixture f;
    std::string path = f.dir / "chip.opt";
    CString viewed;
    COptFile writer(&f.para, f.model);
    writer.SetLogViewer([&](const CString& p) { viewed = p; });
    ASSERT_TRUE(writer.Save(path.c_str()));
    EXPECT_EQ(f.boxes.Texts().back(), "Save Option file successfully");
    EXPECT_EQ(viewed, (path + ".log").c_str());
    CCfgFile raw(kCfgFormatOption);
    ASSERT_EQ(raw.Load(path.c_str()), 0);
    EXPECT_EQ(raw.Entries().size(), 5u);   // slot 6 stays zero
    raw.Close();

    COptionModel back;
    OptDlgPara para = f.para;
    // With the name emptied, the later comparison proves that Load took it from the file. Lookup
    // also accepts no other name, so it must be in place before the chip is looked up.
    para.chipName[0] = 0;
    COptFile reader(&para, back);
    ASSERT_TRUE(reader.Load(path.c_str())) << f.log.Text();
    EXPECT_STREQ(para.chipName, "W25Q128");
    EXPECT_EQ(back.chip.chipWord, 0xC0DEu);
    EXPECT_EQ(back.voltages[0][0], 330u);
    EXPECT_EQ(back.times[10][0], 77u);
    EXPECT_EQ(back.checksumText, "Byte Sum");
    EXPECT_EQ(back.end, 0xFFFFFFu);
    EXPECT_EQ(back.Find("Program")->flow, (Codes{0x8012, 0x8021, 0x8004}));

    // The lookup now reports 0x2 while the file was written under 0xE2, so Load has to refuse it.
    // The shortened flow set next is a marker: had the refused file been applied even in part, the
    // three-step flow would be back.
    OptFixture::dbMask = 0x2;
    back.Find("Program")->flow = {0x8004};
    f.log.lines.clear();
    EXPECT_FALSE(reader.Load(path.c_str()));
    EXPECT_TRUE(f.log.Has("The Option Mask in DataBase is not match with the one in Option File", 2));
    EXPECT_TRUE(f.log.Has("Please synchronize the local Pylon version(V1.2) with the remote one(V1.2)", 2));
    EXPECT_EQ(back.Find("Program")->flow, Codes{0x8004});   // unchanged
    EXPECT_EQ(f.boxes.Texts().back(), "Load Option Failed");
}

// A checksum library that cannot be found makes Save fail, and the file from the earlier
// successful Save must then still be there byte for byte.
TEST(OptionFile, FailedSaveKeepsTheOldFile)
{
    OptFixture f;
    std::string path = f.dir / "chip.opt";
    COptFile writer(&f.para, f.model);
    ASSERT_TRUE(writer.Save(path.c_str()));
    const std::string before = support::ReadFile(path);
    std::snprintf(f.para.checksumPath, sizeof f.para.checksumPath, "%s", (f.dir / "gone.chk").c_str());
    EXPECT_FALSE(writer.Save(path.c_str()));
    EXPECT_EQ(f.boxes.Texts().back(), "Save Option file failed");
    EXPECT_EQ(support::ReadFile(path), before);
    EXPECT_FALSE(writer.Save((f.dir / "no/dir/x.opt").c_str()));
}

TEST(ChecksumNames, ReadOnlyInsideTheBuffer)
{
    // The array has 9 bytes, as the literal adds the zero that ends "CRC". The count of 3 includes
    // the empty name, though two names come out.
    const char three[] = "Sum\0\0CRC";
    EXPECT_EQ(ParseCkSumNames(three, sizeof three, 3), (std::vector<CString>{"Sum", "CRC"}));
    char full[1024];
    std::memset(full, 'A', sizeof full);   // no terminator anywhere
    EXPECT_TRUE(ParseCkSumNames(full, sizeof full, 1000).empty());
    std::vector<CString> names;
    int err = 0;
    const char* bin = std::getenv("MP_BIN_DIR");
    // The real library is read just when the environment names the build's output directory;
    // elsewhere this part is skipped and the rest still runs.
    if (bin) {
        ASSERT_TRUE(ReadCkSumNames((std::string(bin) + "/../Pylon/bin/chkbytesum.chk").c_str(), names, err));
        EXPECT_EQ(names, (std::vector<CString>{"Byte Sum", "Byte Sum With Config"}));
    }
    EXPECT_FALSE(ReadCkSumNames("/nonexistent/x.chk", names, err));
}

} // namespace
