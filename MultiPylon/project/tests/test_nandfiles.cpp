// NAND data files loaded whole, with and without the valid-length switch,
// and partition tables in CSV form.
#include "project/CChipSpcBuff.h"
#include "project/NandDataFile.h"
#include "project/PartitionCsv.h"
#include "common/ReturnCodes.h"
#include "common/platform/LeBytes.h"
#include "support/LogCapture.h"
#include "support/MemBuffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>

using support::LogCapture;
using support::MemBuffer;

namespace {
// Reads a 32-bit word of the special buffer, low byte first. Bytes that ReadAt does not fill count
// as zero.
uint32_t Word(const CChipSpcBuff& spc, uint32_t offset)
{
    uint8_t b[4] = {};
    spc.ReadAt(offset, b, 4);
    return Get32(b);
}
} // namespace

TEST(NandDataFile, LengthsRecordedWithAndWithoutTheSwitch)
{
    support::TempDir dir("nand");
    // Just the last of the 0x35001 bytes is 0xFF, so with the switch on the recorded length is one
    // less, 0x35000.
    std::string tail(0x35001, 'x');
    tail.back() = '\xFF';
    // With the switch, trailing 0xFF bytes are not counted, down to length 0 for a fully erased
    // file. Without it the length is the file size, so "ab" and two 0xFF bytes give 4.
    const struct {
        const char* name;
        std::string content;
        bool valid;
        uint32_t length;
    } cases[] = {
        {"empty", "", false, 0},
        {"empty, switch", "", true, 0},
        {"all erased, switch", std::string(5000, '\xFF'), true, 0},
        {"two pieces, switch", tail, true, 0x35000},
        {"trailing erased, no switch", std::string("ab\xFF\xFF", 4), false, 4},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("f.bin", c.content);
        // The buffer starts as 0x00, so a 0xFF found in it later must have been written by the
        // load.
        MemBuffer buf(0x40000, 0x00);
        CChipSpcBuff spc;
        CLogMsg log;
        NandLoadContext ctx{&buf, &log, &spc};
        ASSERT_EQ(LoadNandDataFile(ctx, path.c_str(), c.valid), 0) << c.name;
        // Word 0 of the special buffer holds the mode, 5 for a data file, and the word at offset
        // 1000 holds the length. Both are set even for an empty file.
        EXPECT_EQ(Word(spc, 0), 5u) << c.name;
        EXPECT_EQ(Word(spc, 1000), c.length) << c.name;
        // Every byte reaches the buffer, erased ones too.
        EXPECT_EQ(buf.Get(0, c.content.size()), std::vector<uint8_t>(c.content.begin(), c.content.end())) << c.name;
    }
}

TEST(NandDataFile, FailuresLeaveTheSpecialBufferAlone)
{
    support::TempDir dir("nandfail");
    LogCapture log;
    CLogMsg out;
    CChipSpcBuff spc;
    // Room for 16 bytes: the 32-byte file below is written halfway and then reported with both
    // counts.
    MemBuffer small(0x10, 0x00);
    NandLoadContext ctx{&small, &out, &spc};
    EXPECT_EQ(LoadNandDataFile(ctx, dir.str() + "/missing.bin", false), rcode::projcreate::kNandFileFailed);
    EXPECT_TRUE(log.Has("File Open Failed: " + dir.str() + "/missing.bin"));
    EXPECT_EQ(LoadNandDataFile(ctx, dir.str() + "/missing.bin", true), rcode::projcreate::kNandFileFailed);
    EXPECT_TRUE(log.Has("Open Partition File Failed, Please Check Whether The Path Is Valid"));
    // A buffer too small for the file.
    const std::string path = dir.File("big.bin", std::string(0x20, 'z'));
    EXPECT_EQ(LoadNandDataFile(ctx, path.c_str(), false), rcode::projcreate::kNandFileFailed);
    EXPECT_TRUE(log.Has("Save Partition Data To Buffer Failed,Offset=0x0,BytesToWrite=32, BytesWrite=16"));
    // A file of 4 GiB (sparse) would wrap the 32-bit lengths: refused before
    // anything is read.
    const std::string huge = dir.str() + "/huge.bin";
    // Extending an empty file gives it the size without writing 4 GiB of data. The cast to off_t
    // is needed because shifting a 32-bit int by 32 is undefined.
    ASSERT_EQ(::truncate(dir.File("huge.bin", "").c_str(), off_t(1) << 32), 0);
    for (bool valid : {false, true}) {
        EXPECT_EQ(LoadNandDataFile(ctx, huge.c_str(), valid), rcode::projcreate::kNandFileFailed);
    }
    EXPECT_EQ(log.Count("Data Files Must Be Under 4GB"), 2u);
    // After all the failures above, mode and length are still zero: they must not be recorded
    // until the whole file has been stored.
    EXPECT_EQ(Word(spc, 0), 0u);
    EXPECT_EQ(Word(spc, 1000), 0u);
}

TEST(PartitionCsv, RecordsDefaultsAndRefusedLines)
{
    support::TempDir dir("csv");
    // A missing fourth field gives 0xFF and a warning, while a written 0x0 stays 0, so the default
    // depends on the field being absent and not on its value. A bad line ends the parse with -1
    // but the records before it stay in the buffer.
    const struct {
        const char* name;
        std::string text;
        int rc;
        std::vector<uint32_t> words;   // the records as read back, four words each
        const char* line;
    } cases[] = {
        {"semicolons", "1;2;3;0x5A\n", 0, {1, 2, 3, 0x5A}, nullptr},
        {"default value", "1,2,3,0x10\n4,5,6\n7,8,9,0x0\n", 0, {1, 2, 3, 0x10, 4, 5, 6, 0xFF, 7, 8, 9, 0},
         "Can't find default value, use 0xFF instead"},
        {"bad second line", "1,2,3,0x1\na,b\n5,6,7,0x2\n", -1, {1, 2, 3, 1},
         "Get Partitions Information From CSV Failed, Line2 Parser Error"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CLogMsg out;
        // The 0xEE fill marks bytes nobody wrote. In the "bad second line" case one record of 16
        // bytes is stored, and byte 16 must still be 0xEE, which proves that the valid third line
        // was not taken.
        MemBuffer buf(0x100, 0xEE);
        ParseRequest req;
        // Clearing the request first leaves each member not set below as zero or null.
        std::memset(&req, 0, sizeof req);
        req.target = &buf;
        req.log = &out;
        const std::string path = dir.File("p.csv", c.text);
        EXPECT_EQ(LoadPartitionCsv(req, path.c_str()), c.rc) << c.name;
        for (size_t i = 0; i < c.words.size(); ++i) {
            const auto b = buf.Get(4 * i, 4);
            EXPECT_EQ(Get32(b.data()), c.words[i]) << c.name << " word " << i;
        }
        EXPECT_EQ(buf.At(4 * c.words.size()), 0xEE) << c.name;
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u) << c.name;
        }
    }
    LogCapture log;
    ParseRequest req;
    std::memset(&req, 0, sizeof req);
    CLogMsg out;
    req.log = &out;
    // The request has no target here; a file that cannot be opened gives the same -1 as a bad
    // line, so the log line is what tells them apart.
    EXPECT_EQ(LoadPartitionCsv(req, (dir.str() + "/none.csv").c_str()), -1);
    EXPECT_TRUE(log.Has("Open CSV File Failed"));
}
