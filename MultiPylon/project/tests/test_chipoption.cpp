/*
 * Checks how a chip's operation mask becomes a list of operations with step sequences, and how
 * properties, chip defaults and the serialized payload change or carry that list. Most checks
 * build a CChipOption from a MakeChip record and then compare its public fields. The
 * extended-options database is one global object, so a test that wants a row in effect has to open
 * it and set the chip before building the list. The last tests cover the round trip through
 * CSerial, damaged payloads and the checksum log line.
 */
#include "common/platform/AppDir.h"
#include "project/CChipOption.h"
#include "project/COptionExtApp.h"
#include "support/RecordingReportFeed.h"
#include "common/CSerial.h"
#include "project/HostLinkSetting.h"
#include "common/platform/MsgBoxHook.h"
#include "support/MsgBoxRecorder.h"
#include "support/OptTestUtil.h"
#include "common/ReturnCodes.h"

#include <fstream>

using namespace opttest;

namespace {

constexpr uint32_t B(int n) { return 1u << n; }

struct Op {
    const char* name;
    uint32_t flags;
    std::vector<uint32_t> steps;
};

// The names in the result point into the strings held by the list entries of the option object, so
// use the result only while that object lives and its list is unchanged.
std::vector<Op> Ops(const CChipOption& o)
{
    std::vector<Op> v;
    for (const auto& e : o.m_ops) v.push_back({e.name.GetString(), e.flags, e.steps});
    return v;
}

// The size check guards the indexing in the loop. ASSERT_EQ leaves only this helper, so the
// calling test goes on with its next case.
void ExpectOps(const CChipOption& o, const std::vector<Op>& want, const char* what)
{
    auto got = Ops(o);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_STREQ(got[i].name, want[i].name) << what << " #" << i;
        EXPECT_EQ(got[i].flags, want[i].flags) << what << " " << want[i].name;
        EXPECT_EQ(got[i].steps, want[i].steps) << what << " " << want[i].name;
    }
}

// The extended-options database of a test, opened in the global object for
// the chip of MakeChip and closed again at the end.
struct ExtDb {
    TempDir dir;
    ExtDb(int hiLo, int eraseOpt)
    {
        // The two parameters fill the last two columns of the row; the remaining columns are
        // fixed, so that the row belongs to the chip and adapter selected below.
        char row[256];
        std::snprintf(row, sizeof row,
                      "INSERT INTO OptionExtTable VALUES (1, 'W25Q128JVSIQ', 1, 1, %d, %d)", hiLo, eraseOpt);
        MakeOptionExtDb(dir.path, true,
                        {"INSERT INTO ManuTable VALUES (1, 'Winbond')",
                         "INSERT INTO AdapterTable VALUES (1, 'ADP-SOP8', 8)", row});
        // EXPECT_EQ is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(GOptionExtApp().Open(dir.str()), 1);
        GOptionExtApp().SetChip("W25Q128JVSIQ", "ADP-SOP8");
    }
    // The destructor body runs before the member dir is destroyed, so the database is closed while
    // its folder object still exists.
    ~ExtDb() { GOptionExtApp().Close(); }
};

// Ten operation bits. The list built from them is longer than that, because a bit can bring more
// than one entry: the mask B(1) | B(6) alone already gives three.
const uint32_t kFull = B(0) | B(1) | B(3) | B(5) | B(6) | B(7) | B(8) | B(15) | B(16) | B(18);

} // namespace

TEST(ChipOptionList, FromTheOperationMaskWithoutExtendedRow)
{
    // Each operation lists its steps in the order they run. Program takes in steps of other
    // operations the chip has: with B(1) | B(6) it is 0x8021 and then 0x8004, with the full mask
    // it has six steps. Secure puts 0x8006 before its own step only when Verify is present.
    // Without an extended row, Hi_Verify and Lo_Verify become entries of their own but do not join
    // the steps of Verify.
    struct Case {
        const char* what;
        uint32_t mask;
        std::vector<Op> ops;
    } cases[] = {
        {"program and erase", B(1) | B(6),
         {{"Erase", 7, {0x8003}}, {"Erase if blank fail", 4, {}}, {"Program", 7, {0x8021, 0x8004}}}},
        {"read only", B(0), {{"Read", 7, {0x8005}}}},
        {"verify without row ignores hi/lo", B(5) | B(18),
         {{"Verify", 7, {0x8006}}, {"Hi_Verify", 4, {0x801B}}, {"Lo_Verify", 4, {0x801C}}}},
        {"everything", kFull,
         {{"Erase", 7, {0x8003, 0x8012}},
          {"Erase if blank fail", 4, {}},
          {"Blank", 7, {0x8012}},
          {"Program", 7, {0x8012, 0x8021, 0x8004, 0x8016, 0x8006, 0x8013}},
          {"Verify", 7, {0x8006}},
          {"Read", 7, {0x8005}},
          {"Secure", 7, {0x8006, 0x8013}},
          {"Illegal", 7, {0x801F}},
          {"Protect", 5, {0x801D}},
          {"Unprotect", 5, {0x801E}},
          {"Hi_Verify", 4, {0x801B}},
          {"Lo_Verify", 4, {0x801C}},
          {"CheckSum", 4, {0x8016}}}},
        {"secure without verify", B(8), {{"Secure", 7, {0x8013}}}},
    };
    for (const auto& c : cases) {
        CChipOption o;
        ASSERT_EQ(o.BuildOperationList(MakeChip(c.mask)), 0);
        ExpectOps(o, c.ops, c.what);
    }
}

TEST(ChipOptionList, ExtendedRowChoosesEraseAndVerifySteps)
{
    // In hiLo, 1 adds step 0x801B, 2 adds 0x801C, 3 adds both and 0 adds neither. An eraseOpt of 1
    // puts the plain erase 0x8003 in front of Program, 0 puts nothing there, and the other values
    // used here (2 and 5) give 0x8021. For example, row {2, 5} yields 0x8021, 0x8004, 0x8006,
    // 0x801C.
    struct Case {
        int hiLo, eraseOpt;
        uint32_t mask;
        std::vector<uint32_t> program, verify;
    } cases[] = {
        {3, 0, B(1) | B(5) | B(6) | B(18), {0x8004, 0x8006, 0x801B, 0x801C}, {0x8006, 0x801B, 0x801C}},
        {1, 1, B(1) | B(5) | B(6) | B(18), {0x8003, 0x8004, 0x8006, 0x801B}, {0x8006, 0x801B}},
        {2, 5, B(1) | B(5) | B(6) | B(18), {0x8021, 0x8004, 0x8006, 0x801C}, {0x8006, 0x801C}},
        {0, 2, B(1) | B(5) | B(6) | B(18), {0x8021, 0x8004, 0x8006}, {0x8006}},
        {3, 1, B(1) | B(5) | B(6), {0x8003, 0x8004, 0x8006}, {0x8006}},   // no bit 18: no hi/lo steps
    };
    for (const auto& c : cases) {
        // The database lives for one pass of the loop and is closed before the next row is opened
        // in the same global object.
        ExtDb db(c.hiLo, c.eraseOpt);
        CChipOption o;
        ASSERT_EQ(o.BuildOperationList(MakeChip(c.mask)), 0);
        const OperationEntry* program = o.FindOperation(66);
        const OperationEntry* verify = o.FindOperation(67);
        // Both pointers are dereferenced below, so a missing operation has to end the test here.
        ASSERT_TRUE(program && verify);
        EXPECT_EQ(program->steps, c.program) << c.hiLo << "/" << c.eraseOpt;
        EXPECT_EQ(verify->steps, c.verify) << c.hiLo << "/" << c.eraseOpt;
    }
}

TEST(ChipOptionList, DatabaseErrorShowsBoxAndKeepsList)
{
    CChipOption o;
    ASSERT_EQ(o.BuildOperationList(MakeChip(B(0))), 0);   // no database open: defaults
    ASSERT_EQ(o.m_ops.size(), 1u);

    TempDir dir;
    // The adapter name is in the table twice, and the lookup of that name is what the error text
    // reports.
    MakeOptionExtDb(dir.path, true,
                    {"INSERT INTO AdapterTable VALUES (1, 'ADP-SOP8', 8), (2, 'ADP-SOP8', 8)"});
    ASSERT_EQ(GOptionExtApp().Open(dir.str()), 1);
    GOptionExtApp().SetChip("W25Q128JVSIQ", "ADP-SOP8");
    // The recorder must be in place before the failing build, so that it catches the box.
    support::MsgBoxRecorder boxes(IDOK);
    EXPECT_EQ(o.BuildOperationList(MakeChip(kFull)), -1);
    // The failed build asked for the full mask, yet the single entry of the first build is still
    // there: the list is not replaced on an error.
    EXPECT_EQ(o.m_ops.size(), 1u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"获取扩展数据库信息出错,ErrMsg=Find AdapterName=ADP-SOP8 Failed"});
}

TEST(ChipOptionCodes, OperationCodesToStepTexts)
{
    // Codes without a main step give 0, both those between valid codes (54, 60, 62) and those
    // outside them (70, 0).
    struct Code {
        int code;
        uint32_t main;
    } codes[] = {{53, 0x8012}, {61, 0x8005}, {63, 0x8013}, {64, 0x801D}, {65, 0x8003}, {66, 0x8004},
                 {67, 0x8006}, {68, 0x801F}, {69, 0x801E}, {54, 0},      {60, 0},      {62, 0},
                 {70, 0},      {0, 0}};
    for (const auto& c : codes) EXPECT_EQ(GetMainSubOperation(c.code), c.main) << c.code;

    CChipOption o;
    o.BuildOperationList(MakeChip(kFull));
    // For a known code the texts follow the steps one to one: Program with the full mask has six
    // steps and shows six lines. Code 62 has no main step, so the result is 0.
    struct Seq {
        int code;
        int result;
        std::vector<std::string> texts;
    } seqs[] = {
        {66, 1, {"Blank Check", "Erase if blank check failed", "Program", "Checksum Compare", "Verify", "Secure"}},
        {65, 1, {"Erase", "Blank Check"}},
        {63, 1, {"Verify", "Secure"}},
        {64, 1, {"Protect"}},
        {62, 0, {}},
    };
    for (const auto& s : seqs) {
        // The old entry shows that the output list is emptied first, even when the call returns 0.
        std::vector<CString> out{"stale"};
        EXPECT_EQ(o.GetCmdSequenceText(s.code, out), s.result) << s.code;
        std::vector<std::string> got;
        for (const auto& t : out) got.push_back(t.str());
        EXPECT_EQ(got, s.texts) << s.code;
    }
    // An operation the project lacks has no steps; unknown ids show nothing.
    CChipOption noRead;
    noRead.BuildOperationList(MakeChip(B(1)));
    std::vector<CString> out{"stale"};
    EXPECT_EQ(noRead.GetCmdSequenceText(61, out), 1);
    EXPECT_TRUE(out.empty());
    // With only bit 1 set, Program is the single entry, so front() is the operation that code 66
    // finds. The unknown id 0x9999 is skipped and the step before it still shows.
    noRead.m_ops.front().steps = {0x8004, 0x9999};
    EXPECT_EQ(noRead.GetCmdSequenceText(66, out), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "Program");
}

TEST(ChipOptionProperties, StepSequences)
{
    LogCapture log;
    CChipOption o;
    // This mask has no Verify operation. Even so, "verify" is accepted below as a step of Program:
    // step names are not checked against the operations of the chip, only the target is.
    o.BuildOperationList(MakeChip(B(1) | B(6) | B(7)));
    EXPECT_EQ(o.SetProperty("program", "blank|erase|program|verify"), 0);
    EXPECT_EQ(o.FindOperation(66)->steps, (std::vector<uint32_t>{0x8012, 0x8003, 0x8004, 0x8006}));
    EXPECT_EQ(o.SetProperty("PROGRAM", "Erase If Blank Fail|PROGRAM|program"), 0);   // duplicates kept
    EXPECT_EQ(o.FindOperation(66)->steps, (std::vector<uint32_t>{0x8021, 0x8004, 0x8004}));

    // An empty item, a leading space or an unknown name refuses the whole text. "blank" is valid
    // in three of these and comes first, but the old steps stay, so nothing is stored until every
    // item is known.
    for (const char* bad : {"blank||program", "blank|", " blank|program", "blank|nothing"}) {
        EXPECT_EQ(o.SetProperty("PROGRAM", bad), rcode::project::kBadProperty) << bad;
        EXPECT_EQ(o.FindOperation(66)->steps, (std::vector<uint32_t>{0x8021, 0x8004, 0x8004})) << bad;
    }
    // The first message has no name after the equals sign because the item was empty. The second
    // shows the name in capitals, as it is converted before the lookup.
    EXPECT_TRUE(log.Has("Sub Operation= Not Support, Please Check", LOG_ERROR));
    EXPECT_TRUE(log.Has("Sub Operation=NOTHING Not Support, Please Check", LOG_ERROR));

    // No Verify on this chip; "Erase if blank fail" is a step, never a target.
    EXPECT_EQ(o.SetProperty("VERIFY", "verify"), rcode::project::kBadProperty);
    EXPECT_TRUE(log.Has("Property Name=Verify Can't Be Change The SubSequence", LOG_ERROR));
    EXPECT_EQ(o.SetSubSequence("Erase if blank fail", "erase"), rcode::project::kBadProperty);
    EXPECT_EQ(o.SetProperty("Speed", "1"), rcode::project::kBadProperty);
    EXPECT_TRUE(log.Has("Property Name=Speed Not Support Yet, Please Check First", LOG_ERROR));
}

TEST(ChipOptionProperties, SwitchesAndNumbers)
{
    LogCapture log;
    CChipOption o;
    HostLinkSetting hl;
    // Bit 12 permits the ID check and bit 26 the pin check. The object further down lacks both
    // bits and is refused both properties.
    o.InitFromChip(hl, MakeChip(B(12) | B(26)));
    EXPECT_EQ(o.m_flags, OPTFLAG_PIN_CHECK);

    // The insertion mode uses flag bits 0 and 2 and leaves the pin check bit 0x2 alone: mode 2
    // gives 0x5, with 0x2 that is 0x7; mode 1 gives 0x3; mode 0 leaves 0x2. The number 7 has the
    // same effect as 2.
    struct Mode {
        const char* value;
        uint32_t flags;
    } modes[] = {{"2", 0x7}, {"1", 0x3}, {"0", 0x2}, {"7", 0x7}};
    for (const auto& m : modes) {
        EXPECT_EQ(o.SetProperty("InsertionMode", m.value), 0) << m.value;
        EXPECT_EQ(o.m_flags, m.flags) << m.value;
    }
    EXPECT_EQ(o.SetProperty("INSERTIONMODE", "auto"), rcode::project::kBadProperty);
    // A text that is no number is refused and leaves the flags of the last good call.
    EXPECT_EQ(o.m_flags, 0x7u);

    EXPECT_EQ(o.SetProperty("CheckID", "true"), 0);
    EXPECT_EQ(o.m_checkID, 1u);
    // Any case of "true" switches on, but "yes" is no error: the call succeeds and switches the
    // check off.
    EXPECT_EQ(o.SetProperty("CHECKID", "yes"), 0);
    EXPECT_EQ(o.m_checkID, 0u);
    EXPECT_EQ(o.SetProperty("PINCHECK", "FALSE"), 0);
    EXPECT_EQ(o.m_flags & OPTFLAG_PIN_CHECK, 0u);
    EXPECT_EQ(o.SetProperty("CHECKSUMTYPE", "3"), 0);
    // The property sets the selected type, which is a separate field from m_checksumType.
    EXPECT_EQ(o.m_checksumTypeSel, 3u);

    CChipOption plain;
    plain.InitFromChip(hl, MakeChip(B(1)));
    EXPECT_EQ(plain.SetProperty("CHECKID", "TRUE"), rcode::project::kBadProperty);
    EXPECT_TRUE(log.Has("Sorry, Check ID Is Forbidden To Be Set", LOG_ERROR));
    EXPECT_EQ(plain.SetProperty("PINCHECK", "TRUE"), rcode::project::kBadProperty);
    EXPECT_TRUE(log.Has("Sorry, Pin Check Is Forbidden To Be Set", LOG_ERROR));
    EXPECT_EQ(plain.m_checkID, 0u);
}

TEST(ChipOptionDefaults, FromChipAndHostLinkFile)
{
    // Row one gets 0x2 from bit 26. Row two adds bit 10 and gets 0x1 as well, giving 0x3. Row
    // three has bits 10 and 26 together with bit 20, and neither flag is set. In the last row the
    // host flag 1 arrives as 0x8. The adapter mask is 0xFF when progType is 8 or 1, and 1
    // otherwise.
    struct Case {
        uint32_t mask, progType, hostFlags;
        uint32_t flags, checkID, adapters;
    } cases[] = {
        {B(26), 0, 0, 0x2, 0, 1},
        {B(10) | B(26), 8, 0, 0x3, 0, 0xFF},
        {B(10) | B(20) | B(26), 0x03000000, 0, 0x0, 0, 1},   // chip class bits do not count
        {B(12), 1, 1, 0x8, 1, 0xFF},
    };
    for (const auto& c : cases) {
        CChipOption o;
        HostLinkSetting hl;
        hl.OptionFlags = c.hostFlags;
        ChipRecord chip = MakeChip(c.mask);
        chip.progType = c.progType;
        // The end address is inclusive, so a size of 0x800 must give 0x7FF.
        chip.buffSize = 0x800;
        // Starting from a nonzero checksum shows that InitFromChip clears it.
        o.m_checksum = 5;
        EXPECT_EQ(o.InitFromChip(hl, chip), 0);
        EXPECT_EQ(o.m_flags, c.flags) << c.mask;
        EXPECT_EQ(o.m_checkID, c.checkID) << c.mask;
        EXPECT_EQ(o.m_adapterEnMask, c.adapters) << c.mask;
        EXPECT_EQ(o.m_endAddr, 0x7FFu);
        EXPECT_EQ(o.m_reserved, 3u);
        EXPECT_EQ(o.m_checksumTypeSel, 1u);
        EXPECT_EQ(o.m_checksum, 0u);
    }

    // The insertion mode comes from "mes/HostLink.ini" beside the program: 2 when missing.
    TempDir dir;
    // The program folder is global state, so it is kept here and put back at the end of the test.
    std::string oldDir = AppDir();
    SetAppDir(dir.str());
    LogCapture log;
    CChipOption o;
    HostLinkSetting hl;
    EXPECT_EQ(o.InitDefaults(hl, MakeChip(0)), 0);
    // Mode 2 from the missing file is 0x5, the same bits the property sets, here without the pin
    // check.
    EXPECT_EQ(o.m_flags, 0x5u);
    EXPECT_TRUE(log.Has("Insertion Mode:Auto-Sensing", LOG_NORMAL));
    fs::create_directories(dir.path / "mes");
    std::ofstream(dir.path / "mes/HostLink.ini") << "[Config]\r\nInsertionMode=1\r\n";
    // The file is read on each call: the same object now gets mode 1, and bit 2 of the earlier 0x5
    // is gone.
    EXPECT_EQ(o.InitDefaults(hl, MakeChip(0)), 0);
    EXPECT_EQ(o.m_flags, 0x1u);
    EXPECT_TRUE(log.Has("Insertion Mode:Insertion Check", LOG_NORMAL));
    SetAppDir(oldDir);
}

TEST(ChipOptionPayload, RoundTrip)
{
    CChipOption o;
    HostLinkSetting hl;
    o.InitFromChip(hl, MakeChip(kFull | B(12)));
    o.SetProperty("PROGRAM", "program|verify");
    // The value needs more than 32 bits, so a field cut to 32 bits would not come back equal.
    o.m_checksum = 0x123456789ULL;
    o.m_checksumType = 4;
    o.m_checksumExtra = 77;
    o.m_ops.front().reserved = 9;
    CSerial s;
    s << uint32_t(0xDEAD);   // Serial empties the stream first
    ASSERT_EQ(o.Serial(s), 1);
    // A remaining 0xDEAD would put 0xAD here. The 1 is the low byte of the check ID that bit 12
    // switched on.
    EXPECT_EQ(s.GetData()[0], 1);   // check ID comes first

    CChipOption r;
    // The selected type starts at 1 and must end at 4, because reading the payload copies the
    // stored checksum type into it.
    r.m_checksumTypeSel = 1;
    ASSERT_EQ(r.UnSerial(s), 1);
    // Reading consumes the stream completely; bytes left over would mean that writer and reader
    // disagree on the layout.
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(r.m_checkID, o.m_checkID);
    EXPECT_EQ(r.m_flags, o.m_flags);
    EXPECT_EQ(r.m_endAddr, o.m_endAddr);
    EXPECT_EQ(r.m_checksum, o.m_checksum);
    EXPECT_EQ(r.m_checksumType, 4u);
    EXPECT_EQ(r.m_checksumTypeSel, 4u);
    EXPECT_EQ(r.m_reserved, 3u);
    EXPECT_EQ(r.m_checksumExtra, 77u);
    EXPECT_EQ(r.m_adapterEnMask, o.m_adapterEnMask);
    auto a = Ops(o), b = Ops(r);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_STREQ(a[i].name, b[i].name);
        // Flags are not stored: they come back from the chip bit, so the
        // bit-less "Erase if blank fail" step reads back with none.
        EXPECT_EQ(b[i].flags, std::string(a[i].name) == "Erase if blank fail" ? 0u : a[i].flags) << a[i].name;
        EXPECT_EQ(a[i].steps, b[i].steps) << a[i].name;
    }
    EXPECT_EQ(r.m_ops.front().reserved, 9u);
    // The edited sequence comes back, not the default one that the chip mask would give.
    EXPECT_EQ(r.FindOperation(66)->steps, (std::vector<uint32_t>{0x8004, 0x8006}));

    // A site's own mask goes into its copy of the payload only.
    CSerial own;
    o.Serial(own, 0x5);
    CChipOption r5;
    r5.UnSerial(own);
    EXPECT_EQ(r5.m_adapterEnMask, 0x5u);
    // Writing with a mask of its own must not change the object, which still holds 1.
    EXPECT_EQ(o.m_adapterEnMask, 1u);

    // A truncated payload throws; the entries read completely stay.
    CChipOption o2;
    o2.BuildOperationList(MakeChip(B(0) | B(5)));
    o2.Serial(s);
    // The list holds Verify and then Read, so the two missing bytes belong to Read.
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetLength() - 2);
    CSerial cut(bytes.data(), uint32_t(bytes.size()));
    CChipOption r2;
    EXPECT_THROW(r2.UnSerial(cut), CQJException);
    ASSERT_EQ(r2.m_ops.size(), 1u);
    EXPECT_EQ(r2.m_ops.front().name, "Verify");

    // A forged step count runs into the end of the data.
    CSerial forged;
    // One entry named "Program" whose last value is a step count of 0xFFFFFFF0 with no steps
    // behind it. As four-byte values these steps would take nearly 16 GiB, so the read has to end
    // with the exception.
    forged << uint32_t(0) << uint32_t(0) << uint64_t(0) << uint64_t(0) << uint32_t(0) << uint64_t(0) << uint32_t(0)
           << uint64_t(0) << uint32_t(1) << uint32_t(1) << uint32_t(0x8004) << uint32_t(2) << uint32_t(0)
           << CString("Program") << uint32_t(0xFFFFFFF0);
    CChipOption r3;
    EXPECT_THROW(r3.UnSerial(forged), CQJException);
}

TEST(ChipOptionPayload, ChecksumLogLine)
{
    LogCapture log;
    CLogMsg sink;
    CChipOption o;
    RecordingReportFeed report;
    o.SetReportFeed(&report);
    // A checksum that fits into 32 bits is shown with 8 digits, a larger one with 16; 0xFFFFFFFF
    // and 0x100000000 are the two sides of that limit. Type 0 and a type outside the known ones
    // have texts of their own.
    struct Case {
        uint64_t value;
        uint32_t type;
        const char* line;
    } cases[] = {
        {0x100000000ULL, 4, "Buffer checksum : 0x0000000100000000 - CRC32"},
        {0xFFFFFFFFULL, 1, "Buffer checksum : 0xFFFFFFFF - Byte"},
        {0x1A, 0, "Buffer checksum : 0x0000001A - No Selected"},
        {0x1A, 9, "Buffer checksum : 0x0000001A - Unknown"},
    };
    for (const auto& c : cases) {
        o.m_checksum = c.value;
        o.m_checksumType = c.type;
        EXPECT_EQ(o.LogBufferChecksum(sink), 1);
        EXPECT_TRUE(log.Has(c.line, LOG_NORMAL)) << c.line;
    }
    // The object and the report feed both hold the values of the last row after the loop.
    EXPECT_EQ(o.GetChecksumText(), "0x0000001A");
    EXPECT_EQ(o.GetChecksumTypeText(), "Unknown");
    EXPECT_EQ(report.checksum, "0x0000001A");
    EXPECT_EQ(report.checksumType, "Unknown");
}
