/*
 * Checks the scan of input files and the whole-partition make on a test rig. The MmcScan cases set
 * card data with Erased, parse a job over files the rig has written and call ScanFiles, then look
 * at segments, sums, CRCs, progress or the failure code. The MmcPlan cases run MakeMcard against
 * the rig's card and judge it by its result, log lines, recorded commands and bytes read back.
 */
#include "MmcTestRig.h"

#include "common/Checksum.h"

#include <gtest/gtest.h>

using namespace mmctag;

namespace {

// Byte 101 chooses the erased value the scan compares with: 1 for 0xFF, 0 for 0x00.
void Erased(MmcTestRig& rig, bool ff)
{
    std::vector<uint8_t> info(291, 0);
    info[101] = ff ? 1 : 0;
    info[247] = 1;   // 1 MiB USER
    rig.detail.SetCardInfo(info.data());
}

} // namespace

TEST(MmcScan, SegmentsOfFiles)
{
    struct Case {
        const char* what;
        bool erasedFF;
        std::string bytes;
        std::vector<std::pair<uint32_t, uint32_t>> segs;
    };
    // The first MiB is blank, so the one data byte after it opens a segment at block 1048576 / 512
    // = 2048, one block long once padded.
    std::string tail(1u << 20, '\xFF');
    tail.push_back('\x01');
    std::string twoRuns(3u << 20, '\0');
    twoRuns[10] = 1;
    // This byte lies in block 4097, yet the segment is expected from 4096, since the scan finds
    // data by whole MiB and doesn't trim inside one.
    twoRuns[(2u << 20) + 513] = 2;
    const Case cases[] = {
        {"all erased", true, std::string(5000, '\xFF'), {}},
        {"last byte differs", true, tail, {{2048, 1}}},
        {"empty", true, "", {}},
        {"all 0xFF on a 0x00 card", false, std::string(3000, '\xFF'), {{0, 6}}},
        {"two runs with a blank MiB between", false, twoRuns, {{0, 2048}, {4096, 2048}}},
    };
    for (const Case& c : cases) {
        MmcTestRig rig;
        Erased(rig, c.erasedFF);
        const std::string f = rig.File("f.bin", c.bytes);
        ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str()), 0);
        ASSERT_EQ(rig.detail.ScanFiles(), 0) << c.what;
        const auto& rec = rig.detail.Records()[0];
        ASSERT_EQ(rec.segs.size(), c.segs.size()) << c.what;
        for (size_t i = 0; i < c.segs.size(); ++i) {
            EXPECT_EQ(rec.segs[i].firstBlock, c.segs[i].first) << c.what;
            EXPECT_EQ(rec.segs[i].blockCount, c.segs[i].second) << c.what;
            EXPECT_EQ(rec.segs[i].flag, 1) << c.what;
        }
        uint32_t sum = 0;
        for (unsigned char b : c.bytes) sum += b;
        EXPECT_EQ(rec.checksum, sum) << c.what;
        // Holds for the empty file as well, which adds a sum of 0 but still marks USER as used.
        EXPECT_EQ(rig.detail.Sums()[0].used, 1);
        EXPECT_EQ(rig.progress.back(), std::make_pair(100u, 100u)) << c.what;
    }
}

TEST(MmcScan, SegmentCrcCoversTheLastBlockCompletedWithTheErasedValue)
{
    MmcTestRig rig;
    Erased(rig, true);
    std::string bytes(1u << 20, '\xFF');
    bytes.push_back('\x01');
    const std::string f = rig.File("f.bin", bytes);
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str()), 0);
    ASSERT_EQ(rig.detail.ScanFiles(), 0);
    // The segment CRC covers one block only: the blank MiB before it reset the running CRC, and
    // the padding fills 511 bytes.
    uint8_t block[512];
    memset(block, 0xFF, sizeof block);
    block[0] = 1;
    const auto& seg = rig.detail.Records()[0].segs[0];
    EXPECT_EQ(seg.crc, Crc16Update(0, block, 512));
    // The feature spans 1024 bytes even though the segment has 512, so the rest is the erased
    // value too.
    uint8_t head[1024];
    memset(head, 0xFF, sizeof head);
    head[0] = 1;
    EXPECT_EQ(seg.feature, Crc16Update(0, head, 1024));
}

TEST(MmcScan, ProgressInBytesUpTo1000AndThousandsAbove)
{
    // Both files take two blocks, so the position ends at 1024. Size 1000 is reported in bytes,
    // giving 1024 of 1000, while 1001 is divided by 1000 and gives 1 of 1.
    for (uint32_t size : {1000u, 1001u}) {
        MmcTestRig rig;
        Erased(rig, true);
        const std::string f = rig.File("f.bin", std::string(size, 'x'));
        ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str()), 0);
        ASSERT_EQ(rig.detail.ScanFiles(), 0);
        ASSERT_GE(rig.progress.size(), 2u);
        if (size == 1000)
            EXPECT_EQ(rig.progress[0], std::make_pair(1024u, 1000u));
        else
            EXPECT_EQ(rig.progress[0], std::make_pair(1u, 1u));
    }
}

TEST(MmcScan, AFileGoneBeforeTheScanFailsWith13)
{
    MmcTestRig rig;
    Erased(rig, true);
    const std::string f = rig.File("f.bin", "abc");
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str()), 0);
    // Removed after ParseJob has accepted the job, so the failure comes from the open in
    // ScanFiles.
    std::remove(f.c_str());
    EXPECT_EQ(rig.detail.ScanFiles(), -13);
    EXPECT_TRUE(rig.Logged("Open File Error"));
}

// Whole-partition makes (IntelMake 0): the plan of files and fillers.
class MmcPlan : public ::testing::Test {
protected:
    MmcTestRig rig;
    void Card(bool ff)
    {
        rig.card.SetErasedFF(ff);
        uint32_t gpp[4] = {0, 0, 0, 0};
        rig.card.SetSizes(1, 0, gpp);   // USER 1 MiB, no boot partitions
    }
    int Make(const std::vector<std::tuple<std::string, std::string, std::string>>& files)
    {
        rig.Settings(0);
        return rig.detail.MakeMcard(MmcTestRig::Job(files).c_str(), "");
    }
};

TEST_F(MmcPlan, AdjacentFilesNeedNoFiller)
{
    Card(true);
    // 1000 bytes round up to 1024 = 0x400, where the second file starts, so there is neither gap
    // nor overlap. That file ends at 0x800, where the filler begins.
    const std::string a = rig.File("a.bin", std::string(1000, 'a'));
    const std::string b = rig.File("b.bin", std::string(1000, 'b'));
    ASSERT_EQ(Make({{a, "0x0", "USER"}, {b, "0x400", "USER"}}), 0);
    EXPECT_FALSE(rig.Logged("Warning: Two file overlapped"));
    // One filler from the second file's end to the partition's end.
    int fillers = 0;
    for (const auto& l : rig.lines)
        if (l.find("FileName:EmptyFile") != std::string::npos) ++fillers;
    EXPECT_EQ(fillers, 1);
    EXPECT_EQ(rig.card.Read(0, 0x400, 2), std::vector<uint8_t>({'b', 'b'}));
    EXPECT_EQ(rig.card.Read(0, 0x800, 2), std::vector<uint8_t>({0, 0}));   // filler 0x00 on a 0xFF card
}

TEST_F(MmcPlan, PartitionEndsAndOverlaps)
{
    // 0x80000 is 512 KiB, so a file of 2^19 bytes ends at exactly 1 MiB and one byte more falls
    // outside USER. The last case puts both files at 0.
    struct Case {
        uint32_t size;
        const char* addr2;
        int result;
        const char* line;
    } cases[] = {
        {1u << 19, "0x80000", 0, nullptr},                        // ends exactly at 1 MiB
        {(1u << 19) + 1, "0x80000", -1, "is located out of partition"},
        {512, "0x0", -1, "Warning: Two file overlapped"},
    };
    for (const Case& c : cases) {
        // The rig is shared by the cases, so old lines could satisfy a later check.
        rig.lines.clear();
        Card(true);
        const std::string a = rig.File("a.bin", std::string(512, 'a'));
        const std::string b = rig.File("b.bin", std::string(c.size, 'b'));
        EXPECT_EQ(Make({{a, "0x0", "USER"}, {b, c.addr2, "USER"}}), c.result) << c.size;
        if (c.line) {
            EXPECT_TRUE(rig.Logged(c.line)) << c.line;
        }
    }
}

TEST_F(MmcPlan, ErasedZeroCardWritesTheFilesOnly)
{
    Card(false);
    const std::string a = rig.File("a.bin", std::string(1000, 'a'));
    ASSERT_EQ(Make({{a, "0x1000", "USER"}}), 0);
    EXPECT_TRUE(rig.Logged("---> Do not need to pad the remain area with Buffer Default Value"));
    EXPECT_FALSE(rig.Logged("EmptyFile"));
    // A recorded length holds 8 bytes besides the block data, so a write without blocks adds 0.
    uint64_t writes = 0;
    for (const auto& c : rig.card.Record())
        if (c.tag == WRITE_BLOCKS) writes += (c.length - 8) / 512;
    EXPECT_EQ(writes, 2u);   // the file's two blocks (the ExtCSD write carries none)
    // The last block is completed with the fill byte.
    EXPECT_EQ(rig.card.Read(0, 0x1000 + 999, 2), std::vector<uint8_t>({'a', 0}));
}

TEST_F(MmcPlan, PartitionsWithoutFilesAreSkippedAndFillersAreVerified)
{
    Card(true);
    uint32_t gpp[4] = {2, 0, 0, 0};
    rig.card.SetSizes(1, 0, gpp);
    const std::string a = rig.File("a.bin", std::string(700, 'a'));
    ASSERT_EQ(Make({{a, "0x200", "USER"}}), 0);
    EXPECT_TRUE(rig.Logged("No file need to write to GPP1, ignore this partition"));
    // The file takes 0x200 to 0x600 after rounding, which leaves one range before it and one after
    // it.
    int verifies = 0;
    for (const auto& c : rig.card.Record())
        if (c.tag == VERIFY_BLOCKS) ++verifies;
    EXPECT_EQ(verifies, 3);   // filler, file, filler
    EXPECT_TRUE(rig.Logged("=====> End Operate, TotalSum:0x"));
}

TEST_F(MmcPlan, EraseDisabledIsLoggedAndNothingIsErased)
{
    Card(true);
    rig.Settings(2, 0);
    const std::string a = rig.File("a.bin", std::string(700, 'a'));
    // Called directly because Make would apply Settings(0) over the settings chosen above.
    ASSERT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({{a, "0x0", "USER"}}).c_str(), ""), 0);
    EXPECT_TRUE(rig.Logged("Warning: Erase is disabled"));
    for (const auto& c : rig.card.Record()) EXPECT_NE(c.tag, CARD_ERASE);
}
