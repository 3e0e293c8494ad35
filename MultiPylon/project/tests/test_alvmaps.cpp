/*
 * Checks two descriptions of a buffer's content: the block map, which marks each run of blocks as
 * data or as one repeated word, and the range table, which lives in a region of the buffer itself.
 * The map tests fill a memory buffer, build the map and compare it with bytes composed here
 * independently of the builder, then feed such bytes to the parser, intact and damaged. The table
 * tests collect ranges, flush them and parse the region again. Refusals are tested beside the good
 * cases: bad block sizes, too many entries, addresses beyond 32 bits and a full table.
 */
#include "project/ALVFMap.h"
#include "support/BufTestUtil.h"
#include "project/CFileALVInfo.h"

#include <gtest/gtest.h>

#include <memory>

using namespace buftest;

namespace {
// Kind 1 is a run filled with the 32-bit word in value; kind 0 is data and has value 0. An entry
// has no length: it reaches to the next entry's address or the end of the buffer.
struct E {
    uint8_t kind;
    uint32_t address, value;
};

// Low byte first, so 0x1234 becomes 34 12 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// The map as the programmer expects it, byte by byte.
std::vector<uint8_t> Expected(uint64_t size, uint32_t block, std::initializer_list<E> entries)
{
    // The header takes 32 bytes and the size is split: its low half is the second word, its high
    // half the sixth. For 4 GiB these are 0 and 1. Entries follow unpadded, 9 bytes each.
    std::vector<uint8_t> v = {'A', 'L', 'V', 'F'};
    Put32(v, uint32_t(size));
    Put32(v, block);
    Put32(v, uint32_t(entries.size()));
    Put32(v, 32);
    Put32(v, uint32_t(size >> 32));
    v.resize(32, 0);
    for (const E& e : entries) {
        v.push_back(e.kind);
        Put32(v, e.address);
        Put32(v, e.value);
    }
    return v;
}

std::vector<uint8_t> Map(IDataBuffer& b, const std::vector<BufferInfo>& regions, uint64_t size, uint8_t erase,
                         uint32_t block, CLogMsg* log = nullptr)
{
    // The map is allocated memory that the caller must release with std::free. A refused map is
    // null and becomes an empty vector, which cannot be confused with the 32-byte map of an empty
    // buffer.
    std::unique_ptr<void, decltype(&std::free)> m(BuildALVFMap(b, regions, size, erase, block, log), &std::free);
    if (!m) return {};
    auto* p = static_cast<const uint8_t*>(m.get());
    return std::vector<uint8_t>(p, p + ALVFMapLength(m.get()));
}

void Fill(MemBuffer& b, uint64_t from, uint64_t n, uint8_t v)
{
    std::vector<uint8_t> d(n, v);
    b.Write(from, d.data(), n);
}

} // namespace

TEST(ALVFMap, FixtureBuffersByteForByte)
{
    {   // Nothing to describe: the header alone.
        MemBuffer b(0);
        EXPECT_EQ(Map(b, {}, 0, 0xFF, 4096), Expected(0, 4096, {}));
    }
    MemBuffer b(0x10000);
    b.AddRegion("ChipBuffer", 0, 0xFFFF);
    Fill(b, 0, 0x10000, 0xFF);
    EXPECT_EQ(Map(b, b.Regions(), 0x10000, 0xFF, 4096), Expected(0x10000, 4096, {{1, 0, 0xFFFFFFFF}}));

    // Data in one block.
    uint8_t d[2] = {0x12, 0x34};
    // Two bytes are enough to make the whole block 0x1000-0x1FFF data; the erased run then needs a
    // new entry at 0x2000.
    b.Write(0x1800, d, 2);
    EXPECT_EQ(Map(b, b.Regions(), 0x10000, 0xFF, 4096),
              Expected(0x10000, 4096, {{1, 0, 0xFFFFFFFF}, {0, 0x1000, 0}, {1, 0x2000, 0xFFFFFFFF}}));

    // Neighbouring data blocks merge into one entry, so do equal fills; a
    // block of another repeated word starts its own fill.
    b.Write(0x2000, d, 2);
    // Zeros cover 0x4000-0x5FFF, two blocks with one fill entry. The data written at 0x1000 and
    // 0x2000 shares one entry up to 0x3000.
    Fill(b, 0x4000, 0x2000, 0x00);
    EXPECT_EQ(Map(b, b.Regions(), 0x10000, 0xFF, 4096),
              Expected(0x10000, 4096,
                       {{1, 0, 0xFFFFFFFF}, {0, 0x1000, 0}, {1, 0x3000, 0xFFFFFFFF}, {1, 0x4000, 0},
                        {1, 0x6000, 0xFFFFFFFF}}));
}

// The gap is 0x1000-0x2FFF. The memory there holds 0xFF, yet the second map, built with erase
// value 0, shows it as a fill of 0, which proves that the gap's content is not read.
TEST(ALVFMap, GapsBetweenRegionsReadAsEraseValueWithoutReading)
{
    MemBuffer b(0x5000, 0xFF);
    b.AddRegion("A", 0, 0xFFF);
    b.AddRegion("B", 0x3000, 0x3FFF);
    uint8_t d[2] = {1, 2};
    b.Write(0x10, d, 2);
    Fill(b, 0x3000, 0x1000, 0x00);
    // After the last region up to the size is read like a region.
    EXPECT_EQ(Map(b, b.Regions(), 0x5000, 0xFF, 0x1000),
              Expected(0x5000, 0x1000, {{0, 0, 0}, {1, 0x1000, 0xFFFFFFFF}, {1, 0x3000, 0}, {1, 0x4000, 0xFFFFFFFF}}));
    // A zero erase value after data still gives a fill of its own.
    EXPECT_EQ(Map(b, b.Regions(), 0x3000, 0x00, 0x1000), Expected(0x3000, 0x1000, {{0, 0, 0}, {1, 0x1000, 0}}));
}

// The second block has only 0x802 bytes, so its last word has two. Completed with 0xFF it equals
// the other words and the whole buffer stays one fill, while the header keeps the exact size
// 0x1802.
TEST(ALVFMap, ShortLastBlockIsRoundedWithEraseValue)
{
    MemBuffer b(0x1802, 0xFF);
    b.AddRegion("A", 0, 0x1801);
    Fill(b, 0, 0x1802, 0xFF);
    EXPECT_EQ(Map(b, b.Regions(), 0x1802, 0xFF, 0x1000), Expected(0x1802, 0x1000, {{1, 0, 0xFFFFFFFF}}));
}

TEST(ALVFMap, RefusedMaps)
{
    MemBuffer b(0x10000);
    b.AddRegion("A", 0, 0xFFFF);
    // None of these sizes is a nonzero multiple of four, the width of a fill word.
    for (uint32_t block : {0u, 6u, 2u}) EXPECT_TRUE(Map(b, b.Regions(), 0x10000, 0xFF, block).empty()) << block;
    // No region but a size.
    EXPECT_TRUE(Map(b, {}, 0x10000, 0xFF, 4096).empty());
    // Every block a new fill: more entries than a map may hold.
    // Content made up from the address: every 4-byte block a different word.
    MemBuffer striped(8 * 1048576);
    // All four bytes of a block are the same, but neighbouring blocks differ, so nothing merges: 8
    // MiB in 4-byte blocks would need 2097152 entries.
    striped.SetPattern([](uint64_t address) { return uint8_t(address / 4); });
    std::vector<BufferInfo> one = {{"A", 0, 8 * 1048576 - 1}};
    EXPECT_TRUE(Map(striped, one, 8 * 1048576, 0xFF, 4).empty());
}

TEST(ALVFMap, AddressBeyond32BitsGivesNoMapAndSaysSo)
{
    MemBuffer b(0x100001000, 0xFF);
    b.AddRegion("Low", 0, 0xFFF);
    b.AddRegion("High", 0x100000000, 0x100000FFF);
    uint8_t d[2] = {1, 2};
    // This data block starts at 0x100000000, which an entry's 32-bit address cannot hold. The
    // whole map is refused rather than cut short, with one warning that names the address.
    b.Write(0x100000010, d, 2);
    CapturedLog log;
    EXPECT_TRUE(Map(b, b.Regions(), 0x100001000, 0xFF, 0x1000, &log).empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, LOG_WARNING);
    EXPECT_NE(log.lines[0].text.find("0x100000000"), std::string::npos);

    // A buffer of exactly 4 GiB still fits the format.
    MemBuffer full(0x100000000, 0xFF);
    full.AddRegion("All", 0, 0xFFFFFFFF);
    // The last block starts at 0xFFFFF000, so every entry address still fits although the size
    // itself needs the header's high word.
    full.Write(0xFFFFF000, d, 2);
    auto m = Map(full, full.Regions(), 0x100000000, 0xFF, 0x1000);
    EXPECT_EQ(m, Expected(0x100000000, 0x1000, {{1, 0, 0xFFFFFFFF}, {0, 0xFFFFF000, 0}}));
}

TEST(ALVFMap, ParserAcceptsBuiltMapsAndRejectsDamage)
{
    auto good = Expected(0x10000, 4096, {{1, 0, 0xFFFFFFFF}, {0, 0x1000, 0}});
    ALVFHeader h;
    std::vector<ALVFEntry> entries;
    ASSERT_EQ(ParseALVFMap(good.data(), good.size(), h, &entries), 0);
    EXPECT_EQ(h.bufferSize, 0x10000u);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (ALVFEntry{0, 0x1000, 0}));

    auto bad = good;
    bad[3] = 'X';
    EXPECT_NE(ParseALVFMap(bad.data(), bad.size(), h, nullptr), 0);
    EXPECT_NE(ParseALVFMap(good.data(), good.size() - 1, h, nullptr), 0);   // cut entry
    bad = good;
    // The offset skips the header, the first entry and the second entry's kind byte. It hits the
    // low address byte and turns 0x1000 into 0x1010.
    bad[32 + 9 + 1] = 0x10;   // second entry not block-aligned
    EXPECT_NE(ParseALVFMap(bad.data(), bad.size(), h, nullptr), 0);
    bad = good;
    bad[32] = 7;   // unknown kind
    EXPECT_NE(ParseALVFMap(bad.data(), bad.size(), h, nullptr), 0);
}

TEST(ALVFMap, ProjectBufferMapAndKeptMap)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0, "", "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x10000, 1), 0);
    ASSERT_EQ(b.ResetBuffer(b.GetSize()), 0);
    uint8_t d[1] = {0};
    // The last byte of the second block: the block becomes data and the next fill starts right
    // behind it at 0x2000.
    b.Write(0x1FFF, d, 1);

    auto built = Expected(0x10000, 4096, {{1, 0, 0xFFFFFFFF}, {0, 0x1000, 0}, {1, 0x2000, 0xFFFFFFFF}});
    std::unique_ptr<void, decltype(&std::free)> m(b.GetALVMap(4096), &std::free);
    ASSERT_TRUE(m);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(m.get()), static_cast<uint8_t*>(m.get()) + built.size()),
              built);
    CSerial out;
    EXPECT_EQ(b.SerialALVBuff(out, 4096), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength()), built);

    // A project's stored map goes out unchanged, whatever was written since.
    auto stored = Expected(0x10000, 4096, {{0, 0, 0}});
    CSerial tag(stored.data(), uint32_t(stored.size()));
    b.LoadALVBuff(tag);
    b.Write(0x8000, d, 1);
    CSerial out2;
    EXPECT_EQ(b.SerialALVBuff(out2, 4096), 0);
    EXPECT_EQ(std::vector<uint8_t>(out2.GetData(), out2.GetData() + out2.GetLength()), stored);

    // A damaged stored map is dropped and the map comes from the buffer.
    stored[0] = 'Z';
    CSerial damaged(stored.data(), uint32_t(stored.size()));
    b.LoadALVBuff(damaged);
    EXPECT_TRUE(b.Has("ALVBUFF"));
    EXPECT_EQ(b.GetKeptALVMap().GetLength(), 0u);
    CSerial none;
    EXPECT_EQ(b.SerialALVBuff(none, 6), 0);   // no map for this block size: nothing sent
    EXPECT_EQ(none.GetLength(), 0u);
    b.Reset();
    EXPECT_EQ(b.GetKeptALVMap().GetLength(), 0u);
}

namespace {
// Records as plain pairs: the packed record's fields must not be bound to
// references.
std::vector<std::pair<uint64_t, uint32_t>> TableOf(MemBuffer& b, uint64_t start, uint64_t size)
{
    // Reads the whole region back, so the parser has to find the number of records from the table
    // itself.
    std::vector<uint8_t> bytes(size);
    b.Read(start, bytes.data(), size);
    std::vector<ALVRange> records;
    EXPECT_EQ(ParseALVTable(bytes.data(), bytes.size(), records), 0);
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const ALVRange& r : records) out.emplace_back(uint64_t(r.address), uint32_t(r.length));
    return out;
}
} // namespace

TEST(ALVTable, ContiguousRangesMergeOthersStartRecords)
{
    MemBuffer b(0x20000);
    b.AddRegion("ChipBuffer", 0, 0xFFFF);
    b.AddRegion("FileALVInfo", 0x10000, 0x10FFF);
    int failed = 1;
    std::unique_ptr<CFileALVInfo> t(CFileALVInfo::GetFromBuffer(&b, &failed));
    ASSERT_TRUE(t);
    EXPECT_EQ(failed, 0);
    // A 128-byte head, then 12 bytes for each record: (4096 - 128) / 12 gives 330, and the
    // remainder of 8 bytes stays unused.
    EXPECT_EQ(t->GetCapacity(), (0x1000u - 128) / 12);

    // r2 starts where r1 ends and lengthens it to 0x180. r3 starts at 0x200, past that end, and
    // gets its own record.
    ALVRange r1{0x0, 0x100}, r2{0x100, 0x80}, r3{0x200, 0x10};
    EXPECT_EQ(t->AddRange(&r1), 1);
    EXPECT_EQ(t->AddRange(&r2), 1);
    EXPECT_EQ(t->AddRange(&r3), 1);
    EXPECT_EQ(t->Flush(), 1);
    auto records = TableOf(b, 0x10000, 0x1000);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], std::make_pair(uint64_t(0), uint32_t(0x180)));
    EXPECT_EQ(records[1], std::make_pair(uint64_t(0x200), uint32_t(0x10)));

    // A merge that would overflow the record's 32-bit length starts a new one.
    t.reset(CFileALVInfo::GetFromBuffer(&b, &failed));
    // The ranges touch, but their joined length would be 0x100000010, more than 32 bits hold.
    ALVRange big{0, 0xFFFFFFF0}, next{0xFFFFFFF0, 0x20};
    t->AddRange(&big);
    t->AddRange(&next);
    EXPECT_EQ(t->Flush(), 1);
    records = TableOf(b, 0x10000, 0x1000);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], std::make_pair(uint64_t(0xFFFFFFF0), uint32_t(0x20)));
}

TEST(ALVTable, FullTableFailsWithoutWritingPastTheRegion)
{
    MemBuffer b(0x1000);
    // 152 bytes: the head and exactly two records.
    b.AddRegion("FileALVInfo", 0x100, 0x100 + 128 + 24 - 1);
    int failed = 0;
    std::unique_ptr<CFileALVInfo> t(CFileALVInfo::GetFromBuffer(&b, &failed));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetCapacity(), 2u);
    ALVRange r[3] = {{0, 1}, {0x10, 1}, {0x20, 1}};
    // None of the three ranges touch, so each needs a record. AddRange still accepts the third;
    // only Flush reports that it found no room.
    for (auto& x : r) EXPECT_EQ(t->AddRange(&x), 1);
    EXPECT_EQ(t->Flush(), 0);
    for (const auto& w : b.writes) EXPECT_LE(w.address + w.bytes.size(), 0x100u + 152) << std::hex << w.address;
}

TEST(ALVTable, LookupOfTheRegion)
{
    // Starts at 5 to show that the lookup sets it. No buffer and no matching region both give null
    // with 0; only a region list that cannot be read gives 1.
    int failed = 5;
    EXPECT_EQ(CFileALVInfo::GetFromBuffer(nullptr, &failed), nullptr);
    EXPECT_EQ(failed, 0);
    MemBuffer b(0x1000);
    b.AddRegion("fileALVInfo", 0, 0xFFF);   // the name is compared exactly
    EXPECT_EQ(CFileALVInfo::GetFromBuffer(&b, &failed), nullptr);
    EXPECT_EQ(failed, 0);
    b.failList = true;
    EXPECT_EQ(CFileALVInfo::GetFromBuffer(&b, &failed), nullptr);
    EXPECT_EQ(failed, 1);
}
