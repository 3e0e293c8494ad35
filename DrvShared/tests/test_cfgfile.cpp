// The tagged container of configuration and option files, and the byte
// buffer its records are parsed with.
#include "common/CByteBuffer.h"
#include "common/CCfgFile.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Bytes(size_t n, char c) { return std::string(n, c); }

// A .cfg with the given blocks (type, content), 6 slots.
std::string MakeFile(const support::TempDir& dir, const std::vector<std::pair<int, std::string>>& blocks,
                     const CfgFormat& format = kCfgFormatConfig)
{
    std::string path = dir / "c.cfg";
    CCfgFile f(format);
    EXPECT_EQ(f.Create(path.c_str(), 6), 0);
    for (auto& b : blocks) EXPECT_EQ(f.AddBlock(b.first, b.second.data(), uint32_t(b.second.size())), 0);
    EXPECT_EQ(f.WriteDirectory(), 0);
    return path;
}

// Little-endian read. Each byte goes through uint8_t so that a negative char does not spread its
// sign, and the top one is widened to uint32_t before the shift, since a value of 0x80 or more
// would not fit an int.
uint32_t U32At(const std::string& s, size_t at)
{
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Slots start at 64 and are 32 bytes apart, with the tag at 4, the offset at 20, the length at 24
// and the CRC at 28. Blocks are padded to 16 bytes: 256 + 32 = 288, 288 + 32 = 320, and 320 + 16 =
// 336, where the empty block sits and the file ends.
TEST(CfgFile, SlotLayoutPaddingAndFirstBlockOffset)
{
    support::TempDir dir;
    std::string path = MakeFile(dir, {{1, Bytes(17, 'a')}, {2, Bytes(32, 'b')}, {3, Bytes(1, 'c')}, {4, ""}});
    std::string s = support::ReadFile(path);
    ASSERT_EQ(s.substr(0, 4), "QJCG");
    EXPECT_EQ(s[4], 1);
    EXPECT_EQ(uint8_t(s[6]), 6);
    // Header 64 + 6 slots of 32: the first block at 256; 17 bytes padded to 32.
    EXPECT_EQ(U32At(s, 64 + 20), 256u);
    EXPECT_EQ(U32At(s, 64 + 24), 17u);
    EXPECT_EQ(s.substr(256 + 17, 15), std::string(15, '\0'));
    EXPECT_EQ(U32At(s, 96 + 20), 288u);   // the 32-byte block gets no padding
    EXPECT_EQ(U32At(s, 128 + 20), 320u);
    EXPECT_EQ(U32At(s, 160 + 20), 336u);   // the empty block: length 0, CRC 0
    EXPECT_EQ(U32At(s, 160 + 28), 0u);
    EXPECT_EQ(std::string(s.data() + 64 + 4), "ChipInfo");
    EXPECT_EQ(s.substr(192, 64), std::string(64, '\0'));   // slots 5 and 6 stay zero
    EXPECT_EQ(s.size(), 336u);
    EXPECT_EQ(U32At(s, 60), CCfgFile::HeaderSum(*reinterpret_cast<const CfgHeader*>(s.data())));
}

TEST(CfgFile, EveryHeaderByteIsGuardedByMagicOrSum)
{
    support::TempDir dir;
    support::MsgBoxRecorder boxes;
    std::string good = support::ReadFile(MakeFile(dir, {{1, "x"}}));
    for (size_t i = 0; i < 60; ++i) {
        std::string bad = good;
        // Flipping one bit gives a different byte whatever its value. Bytes 0 to 3 hold the magic
        // and fail with -2; the others fail with -3.
        bad[i] = char(bad[i] ^ 0x40);
        if (i == 6) continue;   // the slot count also changes what is read after the header
        ASSERT_TRUE(support::WriteFile(dir / "bad.cfg", bad));
        CCfgFile f(kCfgFormatConfig);
        EXPECT_EQ(f.Load((dir / "bad.cfg").c_str()), i < 4 ? -2 : -3) << "byte " << i;
    }
    CCfgFile opt(kCfgFormatOption);
    EXPECT_EQ(opt.Load((dir / "c.cfg").c_str()), -2);   // a .cfg is not an option file
}

TEST(CfgFile, SeventhBlockIsRefusedAndTheOldFileStays)
{
    support::TempDir dir;
    std::string path = MakeFile(dir, {{1, "old"}});
    std::string before = support::ReadFile(path);
    CCfgFile f(kCfgFormatConfig);
    ASSERT_EQ(f.Create(path.c_str(), 6), 0);
    // The types run 1, 2, 3, 4, 5, 1, 2, so repeats are allowed. AddBlock accepts the seventh as
    // well; with only 6 slots it is WriteDirectory that fails.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.AddBlock(1 + i % 5, "data", 4), 0);
    EXPECT_EQ(f.AddBlock(6, "data", 4), -1);
    EXPECT_EQ(f.WriteDirectory(), -1);
    f.Close();
    EXPECT_EQ(support::ReadFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);   // no temporary left
}

TEST(CfgFile, ZeroSlotSkippedFirstOfTwoFoundDamagedCrcReported)
{
    support::TempDir dir;
    support::MsgBoxRecorder boxes;
    std::string s = support::ReadFile(MakeFile(dir, {{2, "first"}, {2, "second"}, {3, "third"}}));
    s[64] = 0;   // the first slot becomes empty
    // Slot 3 is at 128, and its offset field leads to the block's content, so only the data
    // changes and the stored CRC no longer fits it.
    s[U32At(s, 128 + 20)] ^= 1;   // the third block's first byte is damaged
    s.replace(60, 4, std::string(4, '\0'));
    uint32_t sum = CCfgFile::HeaderSum(*reinterpret_cast<const CfgHeader*>(s.data()));
    for (int i = 0; i < 4; ++i) s[60 + i] = char(sum >> (8 * i));
    ASSERT_TRUE(support::WriteFile(dir / "z.cfg", s));
    CCfgFile f(kCfgFormatConfig);
    ASSERT_EQ(f.Load((dir / "z.cfg").c_str()), 0);
    ASSERT_EQ(f.Entries().size(), 2u);
    CfgEntry e;
    ASSERT_EQ(f.FindBlock(2, &e), 0);
    CByteBuffer b;
    EXPECT_EQ(f.ReadBlock(&e, b), 0);
    // Both blocks have type 2, so "second" proves that the zeroed slot was passed over and not
    // taken as the first match.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), b.Unread()), "second");
    ASSERT_EQ(f.FindBlock(3, &e), 0);
    // The same CRC mismatch is -2 from ReadBlock but -3 from ExtractBlock, which also leaves no
    // output file behind.
    EXPECT_EQ(f.ReadBlock(&e, b), -2);
    EXPECT_EQ(f.ExtractBlock(&e, (dir / "out.bin").c_str()), -3);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    EXPECT_EQ(f.FindBlock(5, &e), -1);
    EXPECT_EQ(f.ReadBlock(nullptr, b), -1);
}

TEST(CfgFile, BlockBeyondTheFileIsRefusedBeforeAllocation)
{
    support::TempDir dir;
    std::string s = support::ReadFile(MakeFile(dir, {{4, "<x/>"}}));
    // The header sum is not renewed here and Load still returns 0, so it does not cover the slot
    // lengths. The length is tested against the file only when the block is read or extracted,
    // with -3 and -4.
    for (int i = 0; i < 4; ++i) s[64 + 24 + i] = char(0xFF);   // length 4 GiB
    ASSERT_TRUE(support::WriteFile(dir / "big.cfg", s));
    CCfgFile f(kCfgFormatConfig);
    ASSERT_EQ(f.Load((dir / "big.cfg").c_str()), 0);
    CfgEntry e;
    ASSERT_EQ(f.FindBlock(4, &e), 0);
    CByteBuffer b;
    EXPECT_EQ(f.ReadBlock(&e, b), -3);
    EXPECT_EQ(f.ExtractBlock(&e, (dir / "x.xml").c_str()), -4);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.xml"));
}

TEST(CfgFile, OpenAndCreateFailuresShowTheFileError)
{
    support::TempDir dir;
    support::MsgBoxRecorder boxes;
    CCfgFile f(kCfgFormatOption);
    EXPECT_EQ(f.Load((dir / "missing.opt").c_str()), -1);
    EXPECT_EQ(f.Create((dir / "no/such/dir.opt").c_str(), 6), -1);
    EXPECT_EQ(f.AddBlockFromFile(5, (dir / "missing.so").c_str()), -1);
    // One box for each of the three failures; it is an ASSERT because Texts()[0] needs an entry.
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Create Config File Failed Error, ErrMsg=", 0), 0u);
}

TEST(CfgFile, BlockFromFileCopiesWithItsCrc)
{
    support::TempDir dir;
    // 70003 bytes with a distinct tail, so a copy that stops early or loses its last part differs
    // from the source.
    std::string src = dir.File("lib.so", std::string(70000, 'q') + "end");
    std::string path = dir / "o.opt";
    {
        CCfgFile f(kCfgFormatOption);
        ASSERT_EQ(f.Create(path.c_str(), 6), 0);
        ASSERT_EQ(f.AddBlockFromFile(5, src.c_str()), 0);
        ASSERT_EQ(f.WriteDirectory(), 0);
    }
    CCfgFile f(kCfgFormatOption);
    ASSERT_EQ(f.Load(path.c_str()), 0);
    CfgEntry e;
    ASSERT_EQ(f.FindBlock(5, &e), 0);
    EXPECT_STREQ(e.tag, "ChecksumDLL");
    ASSERT_EQ(f.ExtractBlock(&e, (dir / "copy.so").c_str()), 0);
    EXPECT_EQ(support::ReadFile(dir / "copy.so"), support::ReadFile(src));
}

TEST(ByteBuffer, ReadsStopAtTheUnreadBytes)
{
    CByteBuffer b;
    b.AppendU32(7);
    b.Append("ab", 2);   // a text without terminator
    uint32_t v = 0;
    uint64_t w = 0;
    CString s;
    // Six bytes are too few for a u64, and the failed read consumes nothing: the u32 after it
    // still gives 7.
    EXPECT_FALSE(b.ReadU64(w));
    ASSERT_TRUE(b.ReadU32(v));
    EXPECT_EQ(v, 7u);
    // No zero byte follows "ab", so the read fails and leaves both bytes unread; the appended ""
    // of length 1 supplies the terminator.
    EXPECT_FALSE(b.ReadString(s));
    EXPECT_FALSE(b.ReadU32(v));   // two bytes are not a u32
    EXPECT_EQ(b.Unread(), 2u);
    b.Append("", 1);
    ASSERT_TRUE(b.ReadString(s));
    EXPECT_EQ(s, "ab");
    CByteBuffer empty;
    EXPECT_FALSE(empty.ReadU32(v));
}

} // namespace
