// The generator host with the test generators of the program folder: binding,
// the per-socket road with its reuse queue, the SNC progress file and its
// damage, the SER export, the remote strategy, the serial-number database
// and data file, and the unique-ID library.
#include "serial/CBuildSNDataFile.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNDB.h"
#include "serial/SnowFlakeApi.h"
#include "serial/WriteSNBinFile.h"
#include "project/CChipSN.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProgramFolderCopy.h"
#include "support/SNCBreakPoint.h"
#include "common/platform/MsgBoxHook.h"
#include "support/TempDir.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/AppDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A project's legacy step-mode record, as the converted-file tests use it.
CChipSN StepRecord()
{
    CChipSN step;
    step.m_mode = 1;
    step.m_start = 100;
    step.m_words[0] = 1;
    step.m_text = "SN";
    step.m_last = 5;
    return step;
}

class MultiChipSN : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(support::UseFolderWithGenerators(dir.str())); }
    // Bound to a generator with the blob, range start..start+total.
    void Bind(CMultiChipSN& host, const char* name, const sngen::TestBlob& blob = sngen::TestBlob(),
              uint32_t start = 1, uint32_t total = 100)
    {
        const auto bytes = blob.Bytes();
        ASSERT_EQ(host.LoadSNGenerator(name), 1);
        ASSERT_EQ(host.SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
        ASSERT_EQ(host.PrepareWindowless(""), 0);
        ASSERT_TRUE(host.SetRange(start, total, start));
    }
    uint32_t Take(CMultiChipSN& host, int* result = nullptr)
    {
        uint32_t index = 0;
        CSerial record;
        const int r = host.GetSNForSocket(index, "PSIM0001(Sim01)", 0, record);
        if (result) *result = r;
        return index;
    }

    // Another production line: the program folder's ledger of the numbers
    // on chips starts empty.
    void EmptyLedger() { std::filesystem::remove(dir / (std::string("tmp/") + CSNLedger::kFileName)); }

    support::LogCapture log;
    support::TempDir dir{"multichipsn"};
};

TEST_F(MultiChipSN, BindsOnlyCompleteGeneratorsByBareName)
{
    struct Case {
        const char* name;
        int bound;
        const char* logged;
    } cases[] = {
        {"SnPlugTest", 1, nullptr},
        {"SnPlugTestNoQuery", 0, "Can't find SNQuery function"},
        {"SnPlugTestLean", 1, "Can't find SNGetObjData function"},
        {"SNScan", 1, nullptr},
        {"Missing", 0, "SN Config: Load Missing.dll failed"},
        {"../sngen/SnPlugTest", 0, "SN Config: Load ../sngen/SnPlugTest.dll failed"},
        {"", 0, "SN Config: Load .dll failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMultiChipSN host;
        log.Clear();
        EXPECT_EQ(host.LoadSNGenerator(c.name), c.bound);
        EXPECT_EQ(host.GetGeneratorName(), c.bound ? CString(c.name) : CString("Disable"));
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged));
        }
    }
    CMultiChipSN host;
    EXPECT_EQ(host.UnloadSNGenerator(), 1);
    EXPECT_EQ(host.GetGeneratorName(), "Disable");
}

TEST_F(MultiChipSN, ReuseQueueIsServedFirstAndEndIndexStops)
{
    CMultiChipSN host;
    Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 3);
    int r = 0;
    EXPECT_EQ(Take(host), 1u);
    EXPECT_EQ(Take(host), 2u);
    EXPECT_EQ(host.PutToReuseQueue(2), 1);
    EXPECT_EQ(Take(host, &r), 2u);
    EXPECT_TRUE(log.Has("Get SN From Reuse Queue"));
    EXPECT_EQ(Take(host), 3u);
    EXPECT_EQ(Take(host, &r), 4u);
    EXPECT_EQ(r, -45);
    EXPECT_EQ(host.Outstanding(), (std::vector<uint32_t>{1, 2, 3}));
    // An index that is not out is never queued, nor one reported twice.
    EXPECT_EQ(host.PutToReuseQueue(77), 0);
    host.TellSNResult(1, 1);
    EXPECT_EQ(host.PutToReuseQueue(1), 0);
    EXPECT_TRUE(host.ReuseQueue().empty());
    // A range cannot change while numbers are out.
    EXPECT_FALSE(host.SetRange(1, 10, 1));
}

TEST_F(MultiChipSN, ReuseAnswerDecidesWhetherAFailedIndexComesBack)
{
    struct Case {
        const char* generator;
        uint32_t reuse;
        int queued;
    } cases[] = {{"SnPlugTest", 1, 1}, {"SnPlugTest", 0, 0}, {"SnPlugTestLean", 0, 1}, {"SNScan", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.generator) + std::to_string(c.reuse));
        CMultiChipSN host;
        sngen::TestBlob blob;
        blob.reuse = c.reuse;
        Bind(host, c.generator, blob);
        const uint32_t index = Take(host);
        EXPECT_EQ(host.PutToReuseQueue(index), c.queued);
        EXPECT_TRUE(host.Outstanding().empty());
    }
}

TEST_F(MultiChipSN, FailedQueryKeepsTheIndexAndRegrowIsBounded)
{
    CMultiChipSN host;
    sngen::TestBlob blob;
    blob.failCount = 1;
    blob.fail[0] = 1;
    Bind(host, "SnPlugTest", blob);
    int r = 0;
    EXPECT_EQ(Take(host, &r), 1u);
    EXPECT_EQ(r, -44);
    EXPECT_EQ(host.GetProgramIndex(), 1u);

    struct Case {
        uint32_t needSize, always;
        int length;
    } cases[] = {{100000, 0, 4 + 12 + 8}, {100000, 1, -1}, {CMultiChipSN::kMaxRecordSize + 1, 0, -1}};
    for (const Case& c : cases) {
        CMultiChipSN other;
        sngen::TestBlob b;
        b.needSize = c.needSize;
        b.alwaysRegrow = c.always;
        Bind(other, "SnPlugTest", b);
        CSerial record;
        EXPECT_EQ(other.QuerySN(5, record), c.length) << c.needSize << " " << c.always;
    }
    // A record of no groups is a record.
    CMultiChipSN empty;
    sngen::TestBlob none;
    none.groups = 0;
    Bind(empty, "SnPlugTest", none);
    CSerial record;
    EXPECT_EQ(empty.QuerySN(1, record), 4);
}

TEST_F(MultiChipSN, FilterReuseQueueKeepsIndexesBelowTheNewProgramIndex)
{
    CMultiChipSN host;
    Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 20);
    for (int i = 0; i < 10; ++i) Take(host);
    for (uint32_t v : {7u, 2u, 9u, 4u}) host.PutToReuseQueue(v);
    host.FilterReuseQueue(5);
    EXPECT_EQ(host.ReuseQueue(), (std::vector<uint32_t>{2, 4}));
    EXPECT_TRUE(log.Has("The program index in reuse queue are: [2] [4] "));
    host.FilterReuseQueue(1);
    EXPECT_TRUE(log.Has("The program index in reuse queue are: None"));
    log.Clear();
    host.FilterReuseQueue(1);
    EXPECT_EQ(log.Count("reuse queue"), 0u);
}

TEST_F(MultiChipSN, BreakPointsReloadAndDamageIsRefused)
{
    const std::string path = dir / "a.snc";
    {
        CMultiChipSN host;
        Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 50);
        for (int i = 0; i < 5; ++i) Take(host);
        ASSERT_EQ(host.SaveSNCFile(CString(path)), 1);
        for (uint32_t v : {1u, 2u, 3u}) host.PutToReuseQueue(v);
        ASSERT_EQ(host.SaveBreakPoint(), 1);
        Take(host);
        Take(host);
        ASSERT_EQ(host.SaveBreakPoint(), 1);
    }
    CMultiChipSN back;
    back.SetAskOnReuse(false);
    ASSERT_EQ(back.LoadSNCFile(CString(path)), 1);
    EXPECT_EQ(back.GetGeneratorName(), "SnPlugTest");
    EXPECT_EQ(back.GetProgramIndex(), 6u);
    EXPECT_EQ(back.ReuseQueue(), std::vector<uint32_t>{3});
    EXPECT_EQ(back.GetEndIndex(), 51u);
    EXPECT_EQ(back.GetSNCPath(), CString(path));

    const std::vector<uint8_t> good = ReadAll(path);
    const size_t bp = good.size() - 16;   // CRC-B, program index, k = 1, one entry
    struct Case {
        const char* what;
        size_t at;
        const char* logged;
    } cases[] = {
        {"blob", 40, "SNC file SNMode checksum compare error"},
        {"queue entry", good.size() - 1, "SNC file breakpoint checksum compare error"},
        {"program index", bp + 4, "CRCInFile:0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        bad[c.at] ^= 0x5A;
        WriteAll(dir / "bad.snc", bad);
        CMultiChipSN host;
        host.SetAskOnReuse(false);
        log.Clear();
        EXPECT_EQ(host.LoadSNCFile(CString(dir / "bad.snc")), 0);
        EXPECT_TRUE(log.Has(c.logged));
        EXPECT_EQ(host.GetGeneratorName(), "Disable");
        EXPECT_TRUE(host.GetSNCPath().IsEmpty());
    }
    // Every cut of the file fails cleanly.
    for (size_t n = 0; n < good.size(); ++n) {
        WriteAll(dir / "cut.snc", std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        CMultiChipSN host;
        EXPECT_EQ(host.LoadSNCFile(CString(dir / "cut.snc")), 0) << n;
    }
    // A name without a file, in a folder that is there or not, is a read
    // error, and gets no companion.
    CMultiChipSN none;
    EXPECT_EQ(none.LoadSNCFile(""), 1);
    for (const std::string& absent : {dir / "absent.snc", dir / "no folder/absent.snc"}) {
        SCOPED_TRACE(absent);
        log.Clear();
        EXPECT_EQ(none.LoadSNCFile(CString(absent)), 0);
        EXPECT_TRUE(log.Has("Read File Error Name=" + absent + ", ErrMsg=No such file or directory"));
        EXPECT_FALSE(log.Has("cannot be held"));
        EXPECT_FALSE(std::filesystem::exists(CSNCFileLock::CompanionOf(absent)));
    }
}

// A break point that changes nothing (every chip of the job passed) is not
// written again; any change is, and so is the first one of a host that
// loaded the file (it does not know what the file holds).
TEST_F(MultiChipSN, UnchangedBreakPointIsNotWrittenAgain)
{
    const std::string path = dir / "same.snc";
    auto inode = [&path] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    CMultiChipSN host;
    Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 50);
    ASSERT_EQ(host.SaveSNCFile(CString(path)), 1);
    const uint32_t a = Take(host), b = Take(host);
    ASSERT_EQ(host.SaveBreakPoint(), 1);
    const ino_t taken = inode();
    host.TellSNResult(a, 1);
    host.TellSNResult(b, 1);
    ASSERT_EQ(host.SaveBreakPoint(), 1);
    EXPECT_EQ(inode(), taken);
    const uint32_t c = Take(host);
    ASSERT_EQ(host.PutToReuseQueue(c), 1);
    ASSERT_EQ(host.SaveBreakPoint(), 1);
    EXPECT_NE(inode(), taken);
    host.ClearSNConfig();
    CMultiChipSN back;
    back.SetAskOnReuse(false);
    ASSERT_EQ(back.LoadSNCFile(CString(path)), 1);
    EXPECT_EQ(back.ReuseQueue(), std::vector<uint32_t>{c});
    const ino_t loaded = inode();
    ASSERT_EQ(back.SaveBreakPoint(), 1);
    EXPECT_NE(inode(), loaded);
}

TEST_F(MultiChipSN, SNDirFilesRestartsAndQuestionDecidesTheQueue)
{
    support::MsgBoxRecorder boxes(IDYES);
    for (const char* name : {"SNDirFiles", "SnPlugTest"}) {
        const std::string path = dir / (std::string(name) + ".snc");
        CMultiChipSN host;
        Bind(host, name, sngen::TestBlob(), 1, 50);
        for (int i = 0; i < 4; ++i) Take(host);
        host.PutToReuseQueue(2);
        ASSERT_EQ(host.SaveSNCFile(CString(path)), 1);
        host.ClearSNConfig();
        CMultiChipSN back;
        EXPECT_EQ(back.LoadSNCFile(CString(path)), 1);
        if (std::string(name) == "SNDirFiles") {
            EXPECT_EQ(back.GetProgramIndex(), 1u);
            EXPECT_TRUE(back.ReuseQueue().empty());
        } else {
            EXPECT_EQ(back.GetProgramIndex(), 5u);
            EXPECT_TRUE(log.Has("There are 1 SN remained to be programmed in the SNC file"));
            EXPECT_EQ(back.ReuseQueue(), std::vector<uint32_t>{2});
            EXPECT_EQ(boxes.Count(), 1u);
        }
    }
    // "Project" writes nothing and keeps no break point.
    CMultiChipSN host;
    Bind(host, "SnPlugTest");
    EXPECT_EQ(host.SaveSNCFile("Project"), 1);
    EXPECT_EQ(host.SaveBreakPoint(), 1);
}

// A project's legacy record becomes a complete SNC file: the step and file
// modes with the blob bytes the host writes for them, start 1, total
// 99,999,999 and an empty break point at program index 1.
TEST_F(MultiChipSN, LegacyRecordBecomesAnSNCFile)
{
    CChipSN step;
    step.m_mode = 1;
    step.m_start = 0x1122334455667788ull;
    step.m_words[0] = 0x0A;
    step.m_words[1] = 0x0B0C;
    step.m_words[2] = 0;
    step.m_words[3] = 0xFFFFFFFF;
    step.m_text = "SN-";
    step.m_last = 0x12345678;
    CChipSN file;
    file.m_mode = 2;
    file.m_text1 = "a.txt";
    const struct {
        const CChipSN& legacy;
        const char* generator;
        std::vector<uint8_t> blob;
    } cases[] = {
        {step, "SNStep",
         {1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x0A, 0, 0, 0, 0x0C, 0x0B, 0, 0, 0, 0, 0, 0,
          0xFF, 0xFF, 0xFF, 0xFF, 'S', 'N', '-', 0, 0x78, 0x56, 0x34, 0x12}},
        {file, "SNFile", {'a', '.', 't', 'x', 't', 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generator);
        CMultiChipSN host;
        const std::string path = dir / (std::string(c.generator) + ".snc");
        ASSERT_EQ(host.CreateSNCFile(CString(path), c.legacy, "W25Q64"), 1);
        std::vector<uint8_t> section = {1, 0, 0, 0, 0xFF, 0xE0, 0xF5, 0x05};   // start 1, total 99,999,999
        for (const char* t : {"W25Q64", c.generator}) section.insert(section.end(), t, t + std::strlen(t) + 1);
        section.insert(section.end(), {uint8_t(c.blob.size()), 0, 0, 0});
        section.insert(section.end(), c.blob.begin(), c.blob.end());
        const std::vector<uint8_t> bp = {1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<uint8_t> want;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) want.push_back(uint8_t(v >> (8 * i)));
        };
        put(Crc32Stream(section.data(), uint32_t(section.size())));
        want.insert(want.end(), section.begin(), section.end());
        put(Crc32Stream(bp.data(), uint32_t(bp.size())));
        want.insert(want.end(), bp.begin(), bp.end());
        EXPECT_EQ(ReadAll(path), want);
        CMultiChipSN back;
        ASSERT_EQ(back.LoadSNCFile(CString(path)), 1);
        EXPECT_EQ(back.GetGeneratorName(), c.generator);
        EXPECT_EQ(back.GetProgramIndex(), 1u);
        EXPECT_EQ(back.GetEndIndex(), 100000000u);
    }
    file.m_mode = 7;
    CMultiChipSN host;
    EXPECT_EQ(host.CreateSNCFile(CString(dir / "m.snc"), file, "W25Q64"), 0);
}

// A file already where a legacy record is converted is the record's own
// when its mode section is the one the record converts to and both sections
// check; progress in its break point does not change that. Any field of
// the record, its mode or the chip makes it another's; a flipped or missing
// byte makes it damaged; a record that converts to nothing matches nothing.
TEST_F(MultiChipSN, ExistingFileIsMatchedAgainstTheLegacyRecord)
{
    const CChipSN step = StepRecord();
    const std::string path = dir / "auto.snc";
    EXPECT_EQ(CMultiChipSN::MatchLegacySNCFile(CString(path), step, "W25Q64"), LegacySNCFile::kNone);
    {
        CMultiChipSN temporary;
        ASSERT_EQ(temporary.CreateSNCFile(CString(path), step, "W25Q64"), 1);
    }
    {
        CMultiChipSN host;
        host.SetAskOnReuse(false);
        ASSERT_EQ(host.LoadSNCFile(CString(path)), 1);
        ASSERT_EQ(host.LoadSNGenerator("SNStep"), 1);
        ASSERT_EQ(host.PrepareWindowless(""), 0);
        for (int i = 0; i < 3; ++i) Take(host);
        ASSERT_EQ(host.PutToReuseQueue(2), 1);
        ASSERT_EQ(host.SaveBreakPoint(), 1);
    }
    const std::vector<uint8_t> good = ReadAll(path);

    CChipSN text = step, word = step, start = step, file;
    text.m_text = "SM";
    word.m_words[3] = 9;
    start.m_start = 101;
    file.m_mode = 2;
    file.m_text1 = "SN";
    CChipSN scan;
    scan.m_mode = 3;
    const struct {
        const char* what;
        const CChipSN& legacy;
        const char* chip;
        LegacySNCFile want;
    } records[] = {
        {"same record, numbers taken", step, "W25Q64", LegacySNCFile::kSame},
        {"step text", text, "W25Q64", LegacySNCFile::kChanged},
        {"step word", word, "W25Q64", LegacySNCFile::kChanged},
        {"step start", start, "W25Q64", LegacySNCFile::kChanged},
        {"file mode", file, "W25Q64", LegacySNCFile::kChanged},
        {"chip", step, "W25Q128", LegacySNCFile::kChanged},
        {"SNC mode", scan, "W25Q64", LegacySNCFile::kNone},
    };
    for (const auto& c : records) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CMultiChipSN::MatchLegacySNCFile(CString(path), c.legacy, c.chip), c.want);
    }
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"mode byte", [&] { auto b = good; b[10] ^= 0x01; return b; }()},
        {"break-point byte", [&] { auto b = good; b[b.size() - 1] ^= 0x01; return b; }()},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"empty", {}},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        WriteAll(path, c.bytes);
        EXPECT_EQ(CMultiChipSN::MatchLegacySNCFile(CString(path), step, "W25Q64"), LegacySNCFile::kDamaged);
    }
}

// The settings saved while the host issues the numbers of a project's legacy
// record (loaded from the record's file), wherever they go: while the
// generator and its settings are the record's, the record's file follows
// every break point under the mode section the record converts to, and a
// later load of the record goes on after the last number taken, whatever
// start, total or index to program the dialog set (an index gives the same
// number whatever they are). Other settings may give the record's numbers
// too (a changed write address leaves them as they are): the record's file
// follows the program index upwards only, held to its own range end, as
// the log says. The host holds both files meanwhile. A break point that
// cannot reach the record's file fails.
TEST_F(MultiChipSN, RecordsFileFollowsEverySaveWithoutGoingBack)
{
    support::MsgBoxRecorder boxes;
    namespace fs = std::filesystem;
    const CChipSN step = StepRecord();
    const std::string rec = dir / CMultiChipSN::LegacySNCFileName(step, "W25Q64").str();
    const std::string ext = dir / "line.snc";
    enum Change { kNone, kRange, kBelow, kSettings, kGenerator, kGeneratorBack, kBeyondEnd };
    const struct {
        const char* what;
        Change change;
        std::string target;
        uint32_t recordNext;   // where a later load of the record goes on
        uint32_t externNext;   // the extern file's break point (0: none written)
        uint32_t saidFrom;     // other settings: the index the save's log names
    } cases[] = {
        {"unchanged, extern file", kNone, ext, 6, 6, 0},
        {"unchanged, project", kNone, "Project", 6, 0, 0},
        {"unchanged, the record's own file", kNone, rec, 6, 0, 0},
        {"start, total and index changed, extern file", kRange, ext, 22, 22, 0},
        {"total below the numbers given out, project", kBelow, "Project", 4, 0, 0},
        {"total below the numbers given out, extern file", kBelow, ext, 4, 3, 0},
        {"generator settings changed, extern file", kSettings, ext, 6, 6, 4},
        {"generator settings changed, the record's own file", kSettings, rec, 6, 0, 4},
        {"another generator, project", kGenerator, "Project", 6, 0, 4},
        // The test generator under another name, the record's settings
        // kept: the record's numbers, so it goes on beyond those on chips.
        {"another generator from index 1, extern file", kGeneratorBack, ext, 6, 6, 4},
        {"other settings beyond the record's range", kBeyondEnd, ext, 100000000, 101, 100000000},
    };
    // Numbers taken and passed as a Program job takes them.
    auto lot = [&](CMultiChipSN& host, int n) {
        for (int i = 0; i < n; ++i) {
            int r = 0;
            const uint32_t index = Take(host, &r);
            if (r == 0) host.TellSNResult(index, 1);
        }
        return host.SaveBreakPoint();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyLedger();
        for (const std::string& f : {rec, ext}) fs::remove(f);
        {
            CMultiChipSN temporary;
            ASSERT_EQ(temporary.CreateSNCFile(CString(rec), step, "W25Q64"), 1);
        }
        CMultiChipSN host;
        host.SetAskOnReuse(false);
        ASSERT_EQ(host.LoadLegacySNCFile(CString(rec)), 1);
        ASSERT_EQ(host.LoadSNGenerator("SNStep"), 1);
        ASSERT_EQ(host.PrepareWindowless(""), 0);
        ASSERT_EQ(lot(host, 3), 1);
        // The record's numbers (the step record's start 100) at another
        // write address.
        sngen::TestBlob other;
        other.address = 0x200;
        other.offset = 99;
        switch (c.change) {
        case kNone: break;
        case kRange: ASSERT_TRUE(host.SetRange(2, 5000, 20)); break;
        case kBelow: ASSERT_TRUE(host.SetRange(1, 2, 4)); break;
        case kSettings:
        case kBeyondEnd:
            ASSERT_EQ(host.SetSettingsBlob(other.Bytes().data(), uint32_t(other.Bytes().size())), 1);
            ASSERT_EQ(host.PrepareWindowless(""), 0);
            if (c.change == kBeyondEnd) {
                ASSERT_TRUE(host.SetRange(1, 100, 200000000));
            }
            break;
        case kGenerator:
        case kGeneratorBack:
            ASSERT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
            ASSERT_EQ(host.PrepareWindowless(""), 0);
            if (c.change == kGeneratorBack) {
                ASSERT_TRUE(host.SetRange(1, 100, 1));
            }
            break;
        }
        log.Clear();
        ASSERT_EQ(host.SaveSNCFile(CString(c.target)), 1);
        ASSERT_EQ(host.SaveBreakPoint(), 1);
        ASSERT_EQ(lot(host, 2), 1);
        EXPECT_EQ(host.GetRecordSNCPath(), CString(rec));
        EXPECT_EQ(log.Has("SN generator or its settings are not the project's SN config any more: SNC File " + rec +
                          " keeps the SN progress of the project's SN config, its break points follow Index to "
                          "Program without going back, a later load of the project goes on from index " +
                          std::to_string(c.saidFrom) + " or beyond"),
                  c.saidFrom != 0);
        EXPECT_EQ(CMultiChipSN::MatchLegacySNCFile(CString(rec), step, "W25Q64"), LegacySNCFile::kSame);
        EXPECT_EQ(support::ReadSNCBreakPoint(rec).programIndex, c.recordNext);
        EXPECT_EQ(fs::exists(ext), c.externNext != 0);
        if (c.externNext) {
            EXPECT_EQ(host.GetSNCPath(), CString(ext));
            EXPECT_EQ(support::ReadSNCBreakPoint(ext).programIndex, c.externNext);
        }
        // Held by the host while it follows: no other program issues from it.
        CMultiChipSN probe;
        probe.SetAskOnReuse(false);
        EXPECT_EQ(probe.LoadLegacySNCFile(CString(rec)), 0);
        probe.ClearSNConfig();
        host.ClearSNConfig();
        CMultiChipSN back;
        back.SetAskOnReuse(false);
        log.Clear();
        ASSERT_EQ(back.LoadLegacySNCFile(CString(rec)), 1);
        EXPECT_EQ(back.GetProgramIndex(), c.recordNext);
        EXPECT_TRUE(log.Has("SNC File " + rec +
                            " keeps the SN progress of the project's SN config: programming goes on from index " +
                            std::to_string(c.recordNext) + ", with 0 SN of its reuse queue"));
    }

    // A break point that cannot reach the record's file is a failed one (the
    // Program does not start); the extern file takes it all the same.
    EmptyLedger();
    fs::remove(rec);
    fs::remove(ext);
    {
        CMultiChipSN temporary;
        ASSERT_EQ(temporary.CreateSNCFile(CString(rec), step, "W25Q64"), 1);
    }
    CMultiChipSN host;
    ASSERT_EQ(host.LoadLegacySNCFile(CString(rec)), 1);
    ASSERT_EQ(host.LoadSNGenerator("SNStep"), 1);
    ASSERT_EQ(host.PrepareWindowless(""), 0);
    ASSERT_EQ(host.SaveSNCFile(CString(ext)), 1);
    ASSERT_EQ(host.SaveBreakPoint(), 1);
    fs::remove(rec);
    fs::create_directory(rec);
    log.Clear();
    EXPECT_EQ(lot(host, 2), 0);
    EXPECT_TRUE(log.Has("Save File Error Name=" + rec));
    EXPECT_EQ(support::ReadSNCBreakPoint(ext).programIndex, 3u);
    fs::remove(rec);
    EXPECT_EQ(host.SaveBreakPoint(), 1);
    EXPECT_EQ(support::ReadSNCBreakPoint(rec).programIndex, 3u);
}

// No way through the settings lets a later load of a legacy record go back
// behind its numbers given out: other settings that start again from index
// 1 leave the record's file where it is (and drop its queued indexes they
// gave out); settings that give the record's numbers again are refused while
// the record's file is beyond the index to program, and once taken they
// drop the queued indexes whose record numbers were given out before;
// another record's file is never written with this configuration; and a
// record's file loaded by its name (the dialog's Load) keeps its record's
// progress as the project's load does.
TEST_F(MultiChipSN, NoSaveLetsALaterLoadOfARecordGoBack)
{
    support::MsgBoxRecorder boxes;
    const CChipSN step = StepRecord();
    const std::string rec = dir / CMultiChipSN::LegacySNCFileName(step, "W25Q64").str();
    const std::string ext = dir / "line.snc";
    {
        CMultiChipSN temporary;
        ASSERT_EQ(temporary.CreateSNCFile(CString(rec), step, "W25Q64"), 1);
    }
    auto lot = [&](CMultiChipSN& host, int n) {
        for (int i = 0; i < n; ++i) host.TellSNResult(Take(host), 1);
        ASSERT_EQ(host.SaveBreakPoint(), 1);
    };
    // Taken, and failed: back into the reuse queue.
    auto failed = [&](CMultiChipSN& host) {
        const uint32_t index = Take(host);
        EXPECT_EQ(host.PutToReuseQueue(index), 1);
        host.TellSNResult(index, 0);
        EXPECT_EQ(host.SaveBreakPoint(), 1);
        return index;
    };
    auto settings = [&](CMultiChipSN& host, const char* generator, const sngen::TestBlob& blob) {
        const auto bytes = blob.Bytes();
        ASSERT_EQ(host.LoadSNGenerator(generator), 1);
        ASSERT_EQ(host.SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
        ASSERT_EQ(host.PrepareWindowless(""), 0);
    };
    CMultiChipSN host;
    host.SetAskOnReuse(false);
    ASSERT_EQ(host.LoadLegacySNCFile(CString(rec)), 1);
    ASSERT_EQ(host.LoadSNGenerator("SNStep"), 1);
    ASSERT_EQ(host.PrepareWindowless(""), 0);
    ASSERT_NO_FATAL_FAILURE(lot(host, 3));
    EXPECT_EQ(failed(host), 4u);
    EXPECT_EQ(support::ReadSNCBreakPoint(rec).queue, std::vector<uint32_t>{4});

    // Another generator from index 1: its lot takes 4 from the queue and
    // fails 1; the record's file stays at 5 and no longer queues 4, which
    // the other settings gave out.
    ASSERT_NO_FATAL_FAILURE(settings(host, "SnPlugTest", sngen::TestBlob()));
    ASSERT_TRUE(host.SetRange(1, 100, 1));
    ASSERT_EQ(host.SaveSNCFile("Project"), 1);
    ASSERT_EQ(host.SaveBreakPoint(), 1);
    EXPECT_EQ(support::ReadSNCBreakPoint(rec).queue, std::vector<uint32_t>{4});
    ASSERT_NO_FATAL_FAILURE(lot(host, 1));   // 4, from the queue
    EXPECT_EQ(failed(host), 1u);
    EXPECT_EQ(host.ReuseQueue(), std::vector<uint32_t>{1});
    EXPECT_EQ(support::ReadSNCBreakPoint(rec).programIndex, 5u);
    EXPECT_TRUE(support::ReadSNCBreakPoint(rec).queue.empty());
    EXPECT_EQ(host.GetRecordSNCPath(), CString(rec));

    // Back to the record's settings behind its file: refused wherever the
    // settings go (the project, the record's own file, an extern file),
    // said in the log and a box, nothing changed: the record's file stays
    // where it is.
    sngen::TestBlob record;
    record.offset = 99;   // the step record's start 100
    ASSERT_NO_FATAL_FAILURE(settings(host, "SNStep", record));
    const std::string behind = "SNC File " + rec +
                               ", which keeps the SN progress of the project's SN config, is at index 5, beyond Index "
                               "to Program 2; the SN config is not saved, so that no SN is given out twice";
    const std::vector<uint8_t> recordBefore = ReadAll(rec);
    for (const std::string& target : {std::string("Project"), rec, ext}) {
        SCOPED_TRACE(target);
        log.Clear();
        const size_t shown = boxes.Count();
        EXPECT_EQ(host.SaveSNCFile(CString(target)), 0);
        EXPECT_TRUE(log.Has(behind));
        ASSERT_EQ(boxes.Count(), shown + 1);
        EXPECT_EQ(boxes.Texts().back(), behind);
        EXPECT_EQ(host.GetSNCPath(), "Project");
        EXPECT_EQ(host.ReuseQueue(), std::vector<uint32_t>{1});
        EXPECT_EQ(ReadAll(rec), recordBefore);
        EXPECT_FALSE(std::filesystem::exists(ext));
    }

    // From the record's index on it is taken: the queued 1, whose record
    // number is on a chip, is dropped, and the record's file follows again.
    ASSERT_TRUE(host.SetRange(1, 500, 5));
    ASSERT_EQ(host.SaveSNCFile(CString(ext)), 1);
    EXPECT_TRUE(log.Has("SN config gives the numbers of the project's SN config again, SNC File " + rec +
                        " keeps their SN progress again, from index 5"));
    EXPECT_TRUE(log.Has("The SN of these indexes in the reuse queue are on chips already, they are dropped from it: [1]"));
    EXPECT_TRUE(host.ReuseQueue().empty());
    EXPECT_EQ(host.GetRecordSNCPath(), CString(rec));
    ASSERT_EQ(host.SaveBreakPoint(), 1);
    ASSERT_NO_FATAL_FAILURE(lot(host, 2));
    EXPECT_EQ(support::ReadSNCBreakPoint(rec).programIndex, 7u);

    // Another record's file is not written with this configuration.
    CChipSN file;
    file.m_mode = 2;
    file.m_text1 = "a.txt";
    const std::string rec2 = dir / CMultiChipSN::LegacySNCFileName(file, "W25Q64").str();
    {
        CMultiChipSN temporary;
        ASSERT_EQ(temporary.CreateSNCFile(CString(rec2), file, "W25Q64"), 1);
    }
    const std::vector<uint8_t> before = ReadAll(rec2);
    log.Clear();
    const size_t shown = boxes.Count();
    EXPECT_EQ(host.SaveSNCFile(CString(rec2)), 0);
    const std::string refused = "SNC File " + rec2 +
                                " keeps the SN progress of a project's SN config, another SN config is not saved into "
                                "it; choose another file";
    EXPECT_TRUE(log.Has(refused));
    ASSERT_EQ(boxes.Count(), shown + 1);
    EXPECT_EQ(boxes.Texts().back(), refused);
    EXPECT_EQ(ReadAll(rec2), before);
    EXPECT_EQ(host.GetSNCPath(), CString(ext));

    // Loaded by its name, a record's file keeps its record's progress through
    // a save into the project.
    host.ClearSNConfig();
    CMultiChipSN loaded;
    loaded.SetAskOnReuse(false);
    ASSERT_EQ(loaded.LoadSNCFile(CString(rec)), 1);
    EXPECT_EQ(loaded.GetRecordSNCPath(), CString(rec));
    ASSERT_EQ(loaded.LoadSNGenerator("SNStep"), 1);
    ASSERT_EQ(loaded.PrepareWindowless(""), 0);
    ASSERT_EQ(loaded.SaveSNCFile("Project"), 1);
    ASSERT_NO_FATAL_FAILURE(lot(loaded, 2));
    EXPECT_EQ(support::ReadSNCBreakPoint(rec).programIndex, 9u);
}

// A file whose checksums hold but whose break point lies outside its range
// (a converted record's: start 1, total 99,999,999) does not tell which
// numbers may be on chips already: both readers take it as damaged, the
// load names the file and what is wrong (outside server mode in a box
// too), and the file stays as it is. At the end of its range (every number
// given out) it is whole, and its load says so.
TEST_F(MultiChipSN, ABreakPointOutsideItsRangeIsDamaged)
{
    support::MsgBoxRecorder boxes;
    const CChipSN step = StepRecord();
    const std::string path = dir / "range.snc";
    {
        CMultiChipSN temporary;
        ASSERT_EQ(temporary.CreateSNCFile(CString(path), step, "W25Q64"), 1);
    }
    const std::vector<uint8_t> created = ReadAll(path);
    // The converted file with this break point, under a good CRC-B.
    auto withBreakPoint = [&](uint32_t index, const std::vector<uint32_t>& queue) {
        std::vector<uint8_t> section;
        auto put = [](std::vector<uint8_t>& out, uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
        };
        put(section, index);
        put(section, uint32_t(queue.size()));
        for (uint32_t v : queue) put(section, v);
        std::vector<uint8_t> file(created.begin(), created.end() - 12);
        put(file, Crc32Stream(section.data(), uint32_t(section.size())));
        file.insert(file.end(), section.begin(), section.end());
        return file;
    };
    const std::string range = "SNC File " + path + " is damaged: its break point, program index ";
    const std::string queued = "SNC File " + path + " is damaged: its reuse queue holds index ";
    const struct {
        const char* what;
        uint32_t index;
        std::vector<uint32_t> queue;
        std::string damage;   // empty: whole
    } cases[] = {
        {"program index 0", 0, {}, range + "0, lies outside its range 1 to 100000000"},
        {"beyond the end", 100000001, {}, range + "100000001, lies outside its range 1 to 100000000"},
        {"all ones", 0xFFFFFFFF, {}, range + "4294967295, lies outside its range 1 to 100000000"},
        {"queued at the break point", 10, {3, 10}, queued + "10, not given out before its break point 10"},
        {"queued beyond it", 10, {12}, queued + "12, not given out before its break point 10"},
        {"queued before it", 10, {3, 9}, ""},
        {"every number given out", 100000000, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = withBreakPoint(c.index, c.queue);
        WriteAll(path, bytes);
        EXPECT_EQ(CMultiChipSN::MatchLegacySNCFile(CString(path), step, "W25Q64"),
                  c.damage.empty() ? LegacySNCFile::kSame : LegacySNCFile::kDamaged);
        CMultiChipSN host;
        host.SetAskOnReuse(false);
        log.Clear();
        const size_t shown = boxes.Count();
        if (c.damage.empty()) {
            EXPECT_EQ(host.LoadSNCFile(CString(path)), 1);
            EXPECT_EQ(host.GetProgramIndex(), c.index);
            EXPECT_EQ(log.Has("has given out every serial number of its range 1 to 100000000"),
                      c.index == 100000000);
            continue;
        }
        EXPECT_EQ(host.LoadSNCFile(CString(path)), 0);
        EXPECT_TRUE(log.Has(c.damage));
        const std::vector<std::string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), shown + 1);
        EXPECT_EQ(texts.back(), c.damage);
        EXPECT_TRUE(host.GetSNCPath().IsEmpty());
        EXPECT_EQ(host.GetGeneratorName(), "Disable");
        EXPECT_EQ(ReadAll(path), bytes);
    }
    // A program index set beyond the end (the dialog takes one) is saved as
    // the end, which loads.
    CMultiChipSN host;
    Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 10);
    ASSERT_TRUE(host.SetRange(1, 10, 30));
    ASSERT_EQ(host.SaveSNCFile(CString(dir / "beyond.snc")), 1);
    host.ClearSNConfig();
    ASSERT_EQ(host.LoadSNCFile(CString(dir / "beyond.snc")), 1);
    EXPECT_EQ(host.GetProgramIndex(), 11u);
}

// One SNC file has one issuer. Two hosts stand for two programs here (a hold
// belongs to an open file description, so two in one process exclude each
// other as two programs do): while one issues from a file, every way the
// other comes to issue from it is refused, naming the file, before a byte
// of it is read or written, and the holder goes on, its break points
// replacing the file. Once the holder lets the file go (another file, a
// cleared configuration) the other takes it and goes on from its break
// point. A host taking the file it holds again keeps it.
TEST_F(MultiChipSN, OneSNCFileHasOneIssuer)
{
    support::MsgBoxRecorder boxes;
    const std::string path = dir / "one.snc";
    const std::string inUse = "SNC File " + path +
                              " is used by another program, which gives out its serial numbers; it can be used here "
                              "once that program lets it go";
    CMultiChipSN holder;
    holder.SetAskOnReuse(false);
    Bind(holder, "SnPlugTest", sngen::TestBlob(), 1, 50);
    ASSERT_EQ(holder.SaveSNCFile(CString(path)), 1);
    for (int i = 0; i < 3; ++i) holder.TellSNResult(Take(holder), 1);
    ASSERT_EQ(holder.SaveBreakPoint(), 1);
    ASSERT_EQ(holder.LoadSNCModeFile(CString(path)), 0);
    EXPECT_EQ(holder.GetProgramIndex(), 4u);
    ASSERT_EQ(holder.SaveSNCFile(CString(path)), 1);

    CMultiChipSN other;
    other.SetAskOnReuse(false);
    const std::string json = "{\"SNCPath\":\"" + path + "\"}";
    const struct {
        const char* what;
        std::function<bool()> refused;
    } ways[] = {
        {"load", [&] { return other.LoadSNCFile(CString(path)) == 0; }},
        {"SNC mode", [&] { return other.LoadSNCModeFile(CString(path)) == -1; }},
        {"remote strategy", [&] { return other.LoadSNCfgFileForRemoteCtrl(CString(json)) == -1; }},
        {"hold", [&] { return other.HoldSNCFile(CString(path)) == 0; }},
        {"save", [&] {
             Bind(other, "SnPlugTest", sngen::TestBlob(), 1, 50);
             return other.SaveSNCFile(CString(path)) == 0;
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        // The holder's break point replaces the file: the hold stays on it.
        holder.TellSNResult(Take(holder), 1);
        ASSERT_EQ(holder.SaveBreakPoint(), 1);
        const std::vector<uint8_t> before = ReadAll(path);
        log.Clear();
        const size_t shown = boxes.Count();
        EXPECT_TRUE(w.refused());
        EXPECT_TRUE(log.Has(inUse));
        const std::vector<std::string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), shown + 1);
        EXPECT_EQ(texts.back(), inUse);
        EXPECT_NE(other.GetSNCPath(), CString(path));
        EXPECT_EQ(ReadAll(path), before);
    }
    EXPECT_EQ(holder.GetProgramIndex(), 9u);

    // Let go for another file: the other goes on from the break point, and
    // the first is now refused.
    other.ClearSNConfig();
    ASSERT_EQ(holder.SaveSNCFile(CString(dir / "two.snc")), 1);
    ASSERT_EQ(other.LoadSNCModeFile(CString(path)), 0);
    EXPECT_EQ(other.GetProgramIndex(), 9u);
    log.Clear();
    EXPECT_EQ(holder.LoadSNCFile(CString(path)), 0);
    EXPECT_TRUE(log.Has(inUse));
    // Let go by clearing.
    other.ClearSNConfig();
    EXPECT_EQ(holder.LoadSNCFile(CString(path)), 1);
    EXPECT_EQ(holder.GetProgramIndex(), 9u);
}

// A hold let go leaves the companion where it is, however the host lets
// it go: a program that opened the companion before and locks it after
// has the file, and a third one is refused beside it. A companion removed
// and made anew would give the third a lock of its own on another inode,
// and two programs would give out the same numbers.
TEST_F(MultiChipSN, ALetGoSNCFileKeepsItsCompanion)
{
    support::MsgBoxRecorder boxes;
    const std::string path = dir / "kept.snc";
    const std::string companion = CSNCFileLock::CompanionOf(path);
    const struct {
        const char* what;
        std::function<void(std::unique_ptr<CMultiChipSN>&)> release;
    } ways[] = {
        {"cleared", [](std::unique_ptr<CMultiChipSN>& a) { a->ClearSNConfig(); }},
        {"another file",
         [&](std::unique_ptr<CMultiChipSN>& a) { ASSERT_EQ(a->SaveSNCFile(CString(dir / "next.snc")), 1); }},
        {"host ended", [](std::unique_ptr<CMultiChipSN>& a) { a.reset(); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        auto a = std::make_unique<CMultiChipSN>();
        Bind(*a, "SnPlugTest", sngen::TestBlob(), 1, 50);
        ASSERT_EQ(a->SaveSNCFile(CString(path)), 1);
        // B between its open of the companion and its lock.
        const int b = ::open(companion.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(b, 0);
        w.release(a);
        EXPECT_EQ(::flock(b, LOCK_EX | LOCK_NB), 0);
        CMultiChipSN c;
        c.SetAskOnReuse(false);
        log.Clear();
        EXPECT_EQ(c.LoadSNCFile(CString(path)), 0);
        EXPECT_TRUE(log.Has("SNC File " + path + " is used by another program"));
        ::close(b);
        EXPECT_EQ(c.LoadSNCFile(CString(path)), 1);
    }
}

// A re-read of the file the host issues from that fails before the host is
// cleared leaves the host as it was: it still names the file and goes on
// writing its break points there, so it still holds it, and another
// program is refused until the host lets it go.
TEST_F(MultiChipSN, AFailedReReadKeepsTheHold)
{
    support::MsgBoxRecorder boxes;
    const std::string path = dir / "held.snc";
    const struct {
        const char* what;
        std::function<void()> make;
    } unreadable[] = {
        {"a link to itself",
         [&] {
             std::filesystem::remove(path);
             std::filesystem::create_symlink("held.snc", path);
         }},
        {"larger than an SNC file can be", [&] { std::filesystem::resize_file(path, 257u << 20); }},
    };
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.what);
        EmptyLedger();
        CMultiChipSN holder;
        holder.SetAskOnReuse(false);
        Bind(holder, "SnPlugTest", sngen::TestBlob(), 1, 50);
        ASSERT_EQ(holder.SaveSNCFile(CString(path)), 1);
        holder.TellSNResult(Take(holder), 1);
        ASSERT_EQ(holder.SaveBreakPoint(), 1);
        u.make();
        EXPECT_EQ(holder.LoadSNCFile(CString(path)), 0);
        EXPECT_EQ(holder.GetSNCPath(), CString(path));
        CMultiChipSN other;
        other.SetAskOnReuse(false);
        log.Clear();
        EXPECT_EQ(other.HoldSNCFile(CString(path)), 0);
        EXPECT_TRUE(log.Has("SNC File " + path + " is used by another program"));
        // The holder's next break point puts the file back whole.
        holder.TellSNResult(Take(holder), 1);
        ASSERT_EQ(holder.SaveBreakPoint(), 1);
        holder.ClearSNConfig();
        ASSERT_EQ(other.LoadSNCFile(CString(path)), 1);
        EXPECT_EQ(other.GetProgramIndex(), 3u);
    }
}

TEST_F(MultiChipSN, SERExportWritesEveryNumber)
{
    CMultiChipSN host;
    sngen::TestBlob blob;
    blob.address = 0x1000;
    blob.size = 4;
    Bind(host, "SnPlugTest", blob, 1, 2);
    host.SetChipName("W25Q64");
    ASSERT_EQ(host.SaveSERFile(CString(dir / "a.ser")), 1);
    const auto bytes = ReadAll(dir / "a.ser");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text,
              ";This file is created by SN generator automatically\r\n;Please don't modify it manually\r\n"
              ";==================================================\r\n\r\n[Chip Info]\r\nChipName:W25Q64\r\n"
              "ByteMode:BE\r\nDataMode:Data\r\n\r\n\r\n;<label><address1><size1><data1>,<address2><size2><data2>,...\r\n"
              "[SN Info]\r\n<L:00000001><1000><4><30 30 30 31>\r\n<L:00000002><1000><4><30 30 30 32>\r\nEND\r\n");
    // Two groups, an address of zero and sizes in hexadecimal: the golden
    // file written by hand from the format.
    sngen::TestBlob two;
    two.address = 0;
    two.size = 12;
    two.groups = 2;
    CMultiChipSN pair;
    Bind(pair, "SnPlugTest", two, 9, 2);
    pair.SetChipName("GD25Q128");
    ASSERT_EQ(pair.SaveSERFile(CString(dir / "two.ser")), 1);
    EXPECT_EQ(ReadAll(dir / "two.ser"), ReadAll(std::string(MP_SERIAL_TEST_DIR) + "/data/two_groups.ser"));
    blob.failCount = 1;
    blob.fail[0] = 2;
    CMultiChipSN failing;
    Bind(failing, "SnPlugTest", blob, 1, 2);
    EXPECT_EQ(failing.SaveSERFile(CString(dir / "b.ser")), 0);
    EXPECT_TRUE(ReadAll(dir / "b.ser").empty());
}

TEST_F(MultiChipSN, RemoteStrategyChecksItsNumbers)
{
    const std::string path = dir / "r.snc";
    {
        CMultiChipSN host;
        Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 50);
        ASSERT_EQ(host.SaveSNCFile(CString(path)), 1);
    }
    auto json = [&](const std::string& tail) {
        return CString("{\"SNCPath\":\"" + path + "\",\"ReInitIndex\":1," + tail + "}");
    };
    struct Case {
        std::string numbers;
        int result;
    } cases[] = {
        {"\"StartIndex\":10,\"TotalNum\":5,\"ProgramIndex\":12", 0},
        {"\"StartIndex\":10,\"TotalNum\":5,\"ProgramIndex\":15", -1},
        {"\"StartIndex\":10,\"TotalNum\":5,\"ProgramIndex\":9", -1},
        {"\"StartIndex\":0,\"TotalNum\":5,\"ProgramIndex\":1", -1},
        {"\"StartIndex\":10,\"TotalNum\":0,\"ProgramIndex\":10", -1},
        {"\"StartIndex\":50000000,\"TotalNum\":50000000,\"ProgramIndex\":50000000", 0},
        {"\"StartIndex\":50000000,\"TotalNum\":50000001,\"ProgramIndex\":50000000", -1},
        {"\"StartIndex\":4294967295,\"TotalNum\":4294967295,\"ProgramIndex\":4294967295", -1},
    };
    for (const Case& c : cases) {
        CMultiChipSN host;
        EXPECT_EQ(host.LoadSNCfgFileForRemoteCtrl(json(c.numbers)), c.result) << c.numbers;
    }
    CMultiChipSN host;
    EXPECT_EQ(host.LoadSNCfgFileForRemoteCtrl("{not json"), -1);
    EXPECT_TRUE(log.Has("LoadSNCfgFileForRemoteCtrl: Parser Json String Failed"));
    ASSERT_EQ(host.LoadSNCfgFileForRemoteCtrl(CString("{\"SNCPath\":\"" + path + "\"}")), 0);
    EXPECT_EQ(host.IsSNCFileMode(), 1);
    Take(host);
    // Refused while a number is out.
    EXPECT_EQ(host.LoadSNCfgFileForRemoteCtrl(CString("{\"SNCPath\":\"" + path + "\"}")), -1);
    EXPECT_EQ(host.Outstanding().size(), 1u);
}

// A number a program of the folder put on a chip goes to no other chip,
// whatever way the host is set to go on: an SNC file behind the numbers (in
// SNC mode, or through the remote strategy with or without its re-init), an
// index typed lower, another write address, a queued index whose number
// went out since, or nothing set at all (the road asks the ledger itself).
// Each goes on beyond the numbers on chips and says from where; a failed
// chip's number is given again; without its ledger the host gives none.
TEST_F(MultiChipSN, NoWayToAChipGivesANumberTwice)
{
    support::MsgBoxRecorder boxes;
    const std::string line = dir / "line.snc", copy = dir / "copy.snc";
    // Every number's data given to a chip in the case, with its index.
    std::map<std::string, std::vector<uint32_t>> chips;
    // A job of n sockets: the numbers taken, the break point saved, then
    // the results (the first chip failing when failed is given).
    auto lot = [&](CMultiChipSN& host, int n, std::vector<uint32_t>* failed = nullptr) {
        std::vector<std::pair<uint32_t, std::string>> taken;
        for (int i = 0; i < n; ++i) {
            uint32_t index = 0;
            CSerial record;
            if (host.GetSNForSocket(index, "PSIM0001(Sim01)", uint32_t(i), record) != 0) continue;
            // The data of the record's one group.
            taken.emplace_back(index, std::string(record.GetData() + 16, record.GetData() + record.GetLength()));
        }
        EXPECT_EQ(host.SaveBreakPoint(), 1);
        for (size_t i = 0; i < taken.size(); ++i) {
            if (failed && i == 0) {
                EXPECT_EQ(host.PutToReuseQueue(taken[i].first), 1);
                host.TellSNResult(taken[i].first, 0);
                failed->push_back(taken[i].first);
            } else {
                chips[taken[i].second].push_back(taken[i].first);
                host.TellSNResult(taken[i].first, 1);
            }
        }
        EXPECT_EQ(host.SaveBreakPoint(), 1);
    };
    auto strategy = [&](const std::string& tail) {
        return CString("{\"SNCPath\":\"" + copy + "\"" + tail + "}");
    };
    const std::string said = "The SN of index 1 to 5 are on chips already, programming goes on from index 6";
    struct Case {
        const char* what;
        // The host that goes on after the first lot (numbers 1 to 5, the
        // SNC file copied before it), set up the case's way.
        std::function<void(std::unique_ptr<CMultiChipSN>&)> goOn;
        uint32_t from;      // the index the next lot begins with
        const char* told;   // the line the log (and, for a step, a box) says
    } cases[] = {
        {"an SNC file behind the numbers, in SNC mode",
         [&](auto& host) {
             host = std::make_unique<CMultiChipSN>();
             host->SetAskOnReuse(false);
             ASSERT_EQ(host->LoadSNCModeFile(CString(copy)), 0);
         },
         6, said.c_str()},
        {"the remote strategy with it",
         [&](auto& host) {
             host = std::make_unique<CMultiChipSN>();
             ASSERT_EQ(host->LoadSNCfgFileForRemoteCtrl(strategy("")), 0);
         },
         6, said.c_str()},
        {"the remote strategy re-initialised below the numbers given",
         [&](auto& host) {
             host = std::make_unique<CMultiChipSN>();
             ASSERT_EQ(host->LoadSNCfgFileForRemoteCtrl(strategy(
                           ",\"ReInitIndex\":1,\"StartIndex\":1,\"TotalNum\":90,\"ProgramIndex\":2")),
                       0);
         },
         6, "The SN of index 2 to 5 are on chips already, programming goes on from index 6"},
        {"an index typed lower, saved",
         [&](auto& host) {
             ASSERT_TRUE(host->SetRange(1, 100, 1));
             ASSERT_EQ(host->SaveSNCFile(CString(line)), 1);
         },
         6, said.c_str()},
        {"another write address from index 1, saved into another file",
         [&](auto& host) {
             sngen::TestBlob other;
             other.address = 0x200;
             ASSERT_EQ(host->SetSettingsBlob(other.Bytes().data(), uint32_t(other.Bytes().size())), 1);
             ASSERT_EQ(host->PrepareWindowless(""), 0);
             ASSERT_TRUE(host->SetRange(1, 100, 1));
             ASSERT_EQ(host->SaveSNCFile(CString(dir / "other.snc")), 1);
         },
         6, said.c_str()},
        {"an index typed lower and nothing saved: the road goes on beyond",
         [&](auto& host) { ASSERT_TRUE(host->SetRange(1, 100, 3)); },
         6, "The SN of index 3 to 5 are on chips already, programming goes on from index 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyLedger();
        chips.clear();
        auto host = std::make_unique<CMultiChipSN>();
        host->SetAskOnReuse(false);
        Bind(*host, "SnPlugTest", sngen::TestBlob(), 1, 100);
        ASSERT_EQ(host->SaveSNCFile(CString(line)), 1);
        ASSERT_EQ(host->SaveBreakPoint(), 1);
        std::filesystem::copy_file(line, copy, std::filesystem::copy_options::overwrite_existing);
        lot(*host, 5);
        log.Clear();
        const size_t shown = boxes.Count();
        ASSERT_NO_FATAL_FAILURE(c.goOn(host));
        // A step that sets where numbering goes on says so at once, in the
        // log and (outside server mode) a box; the road, which runs on a
        // site's worker, says it in the log when it takes the number.
        const bool step = std::string(c.what).find("nothing saved") == std::string::npos;
        if (step) {
            EXPECT_EQ(host->GetProgramIndex(), c.from);
            EXPECT_TRUE(log.Has(c.told)) << c.told;
            ASSERT_EQ(boxes.Count(), shown + 1);
            EXPECT_EQ(boxes.Texts().back(), c.told);
        }
        lot(*host, 3);
        EXPECT_TRUE(log.Has(c.told)) << c.told;
        EXPECT_EQ(boxes.Count(), shown + (step ? 1 : 0));
        EXPECT_EQ(host->GetProgramIndex(), c.from + 3);
        for (const auto& [number, indexes] : chips) EXPECT_EQ(indexes.size(), 1u) << number;
        EXPECT_EQ(chips.size(), 8u);
        host.reset();
    }

    // A failed chip's number is given again, from the queue, as often as
    // its chips fail; a queued index whose number reached a chip since
    // (under a copy of the file that still queued it) is dropped.
    EmptyLedger();
    chips.clear();
    std::vector<uint32_t> failed;
    {
        CMultiChipSN host;
        host.SetAskOnReuse(false);
        Bind(host, "SnPlugTest", sngen::TestBlob(), 1, 100);
        ASSERT_EQ(host.SaveSNCFile(CString(line)), 1);
        lot(host, 3, &failed);
        ASSERT_EQ(failed, std::vector<uint32_t>{1});
        std::filesystem::copy_file(line, copy, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(host.ReuseQueue(), std::vector<uint32_t>{1});
        lot(host, 2, &failed);   // 1 again, failing again, and 4
        lot(host, 2);            // 1 once more, on a chip now, and 5
        EXPECT_EQ(failed, (std::vector<uint32_t>{1, 1}));
        EXPECT_EQ(chips.size(), 5u);
    }
    CMultiChipSN stale;
    stale.SetAskOnReuse(false);
    log.Clear();
    ASSERT_EQ(stale.LoadSNCModeFile(CString(copy)), 0);
    EXPECT_TRUE(stale.ReuseQueue().empty());
    EXPECT_TRUE(log.Has("The SN of these indexes in the reuse queue are on chips already, they are dropped from it: [1]"));
    EXPECT_TRUE(log.Has("The SN of index 4 to 5 are on chips already, programming goes on from index 6"));
    EXPECT_EQ(stale.GetProgramIndex(), 6u);
    lot(stale, 2);
    for (const auto& [number, indexes] : chips) EXPECT_EQ(indexes.size(), 1u) << number;
    EXPECT_EQ(chips.size(), 7u);
    stale.ClearSNConfig();

    // Two programs of the folder took the same number at once: the first
    // break point has it; in the second the index is no longer out, so its
    // job does not start and it never comes back to the queue, and the
    // next number is the one after.
    EmptyLedger();
    {
        CMultiChipSN first, second;
        Bind(first, "SnPlugTest", sngen::TestBlob(), 1, 100);
        Bind(second, "SnPlugTest", sngen::TestBlob(), 1, 100);
        EXPECT_EQ(Take(first), 1u);
        EXPECT_EQ(Take(second), 1u);
        EXPECT_EQ(first.SaveBreakPoint(), 1);
        log.Clear();
        EXPECT_TRUE(second.IsOut(1));
        EXPECT_EQ(second.SaveBreakPoint(), 1);
        EXPECT_TRUE(log.Has("SN Index=1 gives a SN that another program put on a chip meanwhile, it is not given out"));
        EXPECT_FALSE(second.IsOut(1));
        EXPECT_TRUE(second.Outstanding().empty());
        EXPECT_EQ(second.PutToReuseQueue(1), 0);
        EXPECT_EQ(Take(second), 2u);
        EXPECT_EQ(second.SaveBreakPoint(), 1);
    }

    // A ledger that cannot be read: no number at all.
    EmptyLedger();
    std::filesystem::create_directories(dir / (std::string("tmp/") + CSNLedger::kFileName));
    CMultiChipSN blind;
    Bind(blind, "SnPlugTest", sngen::TestBlob(), 1, 100);
    log.Clear();
    int r = 0;
    Take(blind, &r);
    EXPECT_EQ(r, -44);
    EXPECT_TRUE(log.Has("SN ledger " + dir.str() + "/tmp/" + CSNLedger::kFileName + " cannot be used ("));
    EXPECT_TRUE(blind.Outstanding().empty());
    std::filesystem::remove(dir / (std::string("tmp/") + CSNLedger::kFileName));
}

TEST_F(MultiChipSN, DatabaseRowsAndTheirFailures)
{
    std::vector<SNTableRecord> rows(3);
    rows[0].SNT = 1;
    rows[1].SNT = 1;   // the same key twice
    rows[2].SNT = 2;
    rows[2].SNLocation = 0x1234567890ull;
    CSNDB db;
    EXPECT_EQ(db.CreateAndInsert(CString(dir / "a.db"), rows), -3);
    EXPECT_TRUE(log.Has("OpenDB,  Insert Data Fail: "));
    EXPECT_EQ(db.IsReady(), 0);
    db.Close();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "a.db").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT COUNT(*), MAX(SNLocation) FROM SNTable", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    EXPECT_EQ(uint64_t(sqlite3_column_int64(st, 1)), 0x1234567890ull);
    sqlite3_finalize(st);
    sqlite3_close(raw);

    CSNDB again;
    EXPECT_EQ(again.Create(CString(dir / "a.db")), -2);
    EXPECT_TRUE(log.Has("Create Table Fail: "));
    CSNDB empty;
    EXPECT_EQ(empty.CreateAndInsert(CString(dir / "e.db"), {}), 0);
    EXPECT_EQ(empty.IsReady(), 1);
    CSNDB nowhere;
    EXPECT_EQ(nowhere.Create(CString(dir / "no/such/folder/x.db")), -1);
    EXPECT_TRUE(log.Has("Open DataBase Fail: "));
}

TEST_F(MultiChipSN, DataFileAppendsRecordsBehindItsInfo)
{
    CMultiChipSN host;
    sngen::TestBlob blob;
    blob.size = 84;   // records of 100 bytes
    Bind(host, "SnPlugTest", blob);
    CBuildSNDataFile builder(host);
    SNDataFileDesc desc;
    desc.PathName = CString(dir / "tmp");
    ASSERT_EQ(builder.CreateDestFile(desc), 1);
    const uint64_t L = builder.InfoText().GetLength();
    EXPECT_EQ(builder.RowBase(), L + 257);
    for (uint32_t index : {1u, 2u}) {
        SNDataItem item;
        CSerial record;
        ASSERT_EQ(host.QuerySN(index, record), 100);
        item.block1.assign(record.GetData(), record.GetData() + record.GetLength());
        item.info.ProgramIndex = index;
        builder.BuildSNData(item);
        EXPECT_EQ(item.info.SNT, Crc32Stream(item.block1.data(), 100));
    }
    SNDataItem odd;
    odd.block1 = {2, 0, 0, 0};
    builder.BuildSNData(odd);
    EXPECT_TRUE(log.Has("the group of SN is not matched, DesireGroups=1, CurGroups=2"));
    const auto bytes = ReadAll(dir / "tmp.bin");
    ASSERT_EQ(bytes.size(), 256 + L + 200);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "QJSN", 4), 0);
    EXPECT_EQ(bytes[12], 100);
    EXPECT_EQ(bytes[40], 200);
    builder.Close();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "tmp.db").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT SNLocation FROM SNTable ORDER BY ProgramIndex", -1, &st, nullptr);
    std::vector<uint64_t> locations;
    while (sqlite3_step(st) == SQLITE_ROW) locations.push_back(uint64_t(sqlite3_column_int64(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(raw);
    EXPECT_EQ(locations, (std::vector<uint64_t>{L + 357, L + 457}));

    uint64_t position = 0;
    CString error;
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_TRUE(WriteSNBinFile(SNBinHeader(), CString(dir / "one.snbin"), "{}", data, 3, position, error));
    EXPECT_EQ(position, 258u);
    EXPECT_FALSE(WriteSNBinFile(SNBinHeader(), CString(dir / "no/such/x.snbin"), "{}", data, 3, position, error));
    EXPECT_NE(error.Find("打开文件失败"), -1);
}

TEST_F(MultiChipSN, SnowFlakeIdsAreDistinctAcrossThreads)
{
    SetAppDir(std::getenv("MP_BIN_DIR"));
    SnowFlakeApi api;
    ASSERT_EQ(api.Load(), 0);
    std::vector<std::vector<uint64_t>> ids(8);
    std::vector<std::thread> threads;
    for (auto& v : ids)
        threads.emplace_back([&api, &v] {
            for (int i = 0; i < 20000; ++i) v.push_back(api.GetID());
        });
    for (auto& t : threads) t.join();
    std::set<uint64_t> all;
    for (const auto& v : ids) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 8u * 20000u);
    SetAppDir(dir.str());
    SnowFlakeApi missing;
    EXPECT_EQ(missing.Load(), -2);
}

} // namespace
