/*
 * Checks a buffer view that moves writes falling into mapped regions to other addresses of an
 * inner buffer and leaves reads where they are. The regions come from XML, either given as text or
 * found through the chip, where the algorithm number selects the map that applies. The tests load
 * a map, attach an inner buffer that records its writes, and compare the recorded addresses and
 * bytes. Messages go to a recording output, which has to be set before the load or chip selection
 * whose lines are checked. The last tests cover bad maps and a relocation built in for one chip
 * and adapter.
 */
#include "support/BufTestUtil.h"
#include "project/CDataBufferRemap.h"

#include <gtest/gtest.h>

using namespace buftest;

namespace {
class RecordingOutput : public IOutput {
public:
    int32_t Info(const char* t) override { return Add("I", t); }
    int32_t Print(int32_t, const char* t) override { return Add("P", t); }
    int32_t Warning(const char* t) override { return Add("W", t); }
    int32_t Error(const char* t) override { return Add("E", t); }
    int32_t Message(const char* t) override { return Add("M", t); }
    int32_t Reserved6(int32_t) override { return 0; }
    int32_t SetProgress(int32_t) override { return 0; }
    int32_t SetProgPos(int32_t) override { return 0; }
    int32_t Reserved9() override { return 0; }
    int32_t Reserved10() override { return 0; }
    int32_t Message2(const char* t) override { return Add("M", t); }
    int32_t Reserved12(int32_t, int32_t) override { return 0; }
    // Keeps each text with a letter for its kind, so a test can tell an error "E:..." from a
    // warning "W:...". Both message calls share the letter M, and the number given to Print is
    // dropped.
    int32_t Add(const char* kind, const char* t)
    {
        lines.push_back(std::string(kind) + ":" + t);
        return 1;
    }
    std::vector<std::string> lines;
};

// The numbers are hexadecimal without a prefix: 0x100 bytes from 0x1000 go to 0x8000, and 0x1100
// is the first address no longer moved.
const char* kOneRegion = "<DataWriteMap><DataMap Name=\"Cfg\" OrgAddr=\"1000\" MapAddr=\"8000\" Size=\"100\"/>"
                         "</DataWriteMap>";

// The values wrap at 256, so the bytes at index 0x80 and 0x180 are both 0x80.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i);
    return v;
}
} // namespace

TEST(BufferRemap, WriteAcrossARegionLandsInThreePieces)
{
    MemBuffer inner(0x10000);
    RecordingOutput out;
    CDataBufferRemap view;
    view.SetOutput(&out);
    ASSERT_EQ(view.LoadFromText(kOneRegion), 0);
    view.SetInnerBuffer(&inner);
    EXPECT_EQ(out.lines.at(0), "I:DataMap[Cfg]:[0x1000,0x1100) --> [0x8000,0x8100)");

    auto data = Pattern(0x200);
    // The write covers 0xF80 up to 0x1180: 0x80 bytes before the region, 0x100 inside it and 0x80
    // behind it. The pieces reach the inner buffer in that order, and the result is the sum of all
    // three.
    EXPECT_EQ(view.Write(0xF80, data.data(), data.size()), 0x200u);
    ASSERT_EQ(inner.writes.size(), 3u);
    EXPECT_EQ(inner.writes[0].address, 0xF80u);
    EXPECT_EQ(inner.writes[0].bytes, std::vector<uint8_t>(data.begin(), data.begin() + 0x80));
    EXPECT_EQ(inner.writes[1].address, 0x8000u);
    EXPECT_EQ(inner.writes[1].bytes, std::vector<uint8_t>(data.begin() + 0x80, data.begin() + 0x180));
    EXPECT_EQ(inner.writes[2].address, 0x1100u);
    EXPECT_EQ(inner.writes[2].bytes, std::vector<uint8_t>(data.begin() + 0x180, data.end()));

    // Reads are never moved.
    uint8_t b[2];
    // Address 0x1000 still holds 0xFF because its data went to 0x8000, where the second read finds
    // data[0x80].
    view.Read(0x1000, b, 2);
    EXPECT_EQ(b[0], 0xFF);
    view.Read(0x8000, b, 2);
    EXPECT_EQ(b[0], 0x80);
}

TEST(BufferRemap, SizeCoversTheHighestRegionEnd)
{
    CDataBufferRemap view;
    ASSERT_EQ(view.LoadFromText(kOneRegion), 0);
    MemBuffer small(0x800), large(0x2000);
    view.SetInnerBuffer(&small);
    // The end that counts is on the source side, 0x1000 + 0x100, not the mapped end 0x8100. The
    // larger of that and the inner size wins, so 0x800 gives 0x1100 and 0x2000 stays.
    EXPECT_EQ(view.GetSize(), 0x1100u);
    view.SetInnerBuffer(&large);
    EXPECT_EQ(view.GetSize(), 0x2000u);
    view.Reset();
    EXPECT_FALSE(view.IsActive());
    EXPECT_EQ(view.GetSize(), 0u);
}

TEST(BufferRemap, ShortInnerWriteEndsWithTheCountBefore)
{
    MemBuffer inner(0x10000);
    // The first piece goes through and the second fails. The result is then the 0x80 bytes of the
    // first piece, and the third is not tried: the two recorded writes include the failed one.
    inner.failWritesFrom = 2;
    CDataBufferRemap view;
    ASSERT_EQ(view.LoadFromText(kOneRegion), 0);
    view.SetInnerBuffer(&inner);
    auto data = Pattern(0x200);
    EXPECT_EQ(view.Write(0xF80, data.data(), data.size()), 0x80u);
    EXPECT_EQ(inner.writes.size(), 2u);
}

TEST(BufferRemap, TextMapErrors)
{
    CDataBufferRemap view;
    // A map without a single DataMap entry is an error too, like broken XML and a Size that is not
    // hexadecimal.
    EXPECT_EQ(view.LoadFromText("<DataWriteMap Algo=\"1\"></DataWriteMap>"), -1);
    EXPECT_EQ(view.LoadFromText("<DataWriteMap"), -1);
    EXPECT_EQ(view.LoadFromText("<DataWriteMap><DataMap Name=\"x\" OrgAddr=\"0\" MapAddr=\"10\" Size=\"zz\"/>"
                                "</DataWriteMap>"),
              -1);
    EXPECT_TRUE(view.GetRegions().empty());
    EXPECT_FALSE(view.IsActive());
    // Nested one level down under another root, and any Algo, is accepted.
    EXPECT_EQ(view.LoadFromText("<Root><DataWriteMap Algo=\"77\"><DataMap Name=\"a\" OrgAddr=\"0x10\" MapAddr=\"20\" "
                                "Size=\"4\"/></DataWriteMap></Root>"),
              0);
    ASSERT_EQ(view.GetRegions().size(), 1u);
    EXPECT_EQ(view.GetRegions()[0].source, 0x10u);
}

namespace {
// Algo takes a range or a list, both in hexadecimal: 0x15 lies in 10-1F and picks region A, while
// 0x42 is in the list and picks B and C.
const char* kChipMap = "<Chip>"
                       "<DataWriteMap Algo=\"10-1F\"><DataMap Name=\"A\" OrgAddr=\"0\" MapAddr=\"100\" Size=\"10\"/>"
                       "</DataWriteMap>"
                       "<DataWriteMap Algo=\"40,42\"><DataMap Name=\"B\" OrgAddr=\"0\" MapAddr=\"200\" Size=\"10\"/>"
                       "<DataMap Name=\"C\" OrgAddr=\"20\" MapAddr=\"300\" Size=\"10\"/></DataWriteMap>"
                       "</Chip>";
} // namespace

TEST(BufferRemap, ChipMapChosenByAlgorithm)
{
    ProgramFolder pf;
    CDataBufferRemap view;
    view.SetMapPath(pf.WriteFile("map.xml", kChipMap).c_str());
    ChipRecord chip;
    chip.name = "CHIP";
    chip.adapter = "ADP";
    chip.algoFile = "chip.ko";
    chip.drvParam = 0x42;
    ASSERT_EQ(view.SetChip(chip), 0);
    ASSERT_EQ(view.GetRegions().size(), 2u);
    EXPECT_EQ(view.GetRegions()[1].name, "C");
    EXPECT_EQ(view.GetChipName(), "CHIP");
    EXPECT_TRUE(view.IsActive());

    // Without a map path the driver XML of the program's bin folder is read;
    // only the file name is turned to lower case.
    CDataBufferRemap byDriver;
    pf.WriteFile("bin/drv_a.xml", kChipMap);
    // The driver name DRV_A.KO leads to bin/drv_a.xml: lower case, with the extension replaced.
    ASSERT_EQ(byDriver.SetChip("CHIP", "ADP", "DRV_A.KO", 0x15), 0);
    ASSERT_EQ(byDriver.GetRegions().size(), 1u);
    EXPECT_EQ(byDriver.GetRegions()[0].mapped, 0x100u);
}

TEST(BufferRemap, BadAlgoListIsAnError)
{
    ProgramFolder pf;
    RecordingOutput out;
    CDataBufferRemap view;
    view.SetOutput(&out);
    // An address may carry the 0x prefix, but an Algo list may not. The selection fails even
    // though the chip's number is 0x10.
    view.SetMapPath(pf.WriteFile("map.xml", "<DataWriteMap Algo=\"0x10\"><DataMap Name=\"A\" OrgAddr=\"0\" "
                                            "MapAddr=\"1\" Size=\"1\"/></DataWriteMap>")
                        .c_str());
    EXPECT_EQ(view.SetChip("CHIP", "ADP", "x.ko", 0x10), -1);
    EXPECT_EQ(out.lines.back(), "E:Parse XML failed: Algo invalid");
    EXPECT_FALSE(view.IsActive());
}

TEST(BufferRemap, SpecialRelocationWhenNoMapMatches)
{
    ProgramFolder pf;
    // Large enough to take the writes around 0x9000000 that go through unmoved.
    MemBuffer inner(0x10000000);
    RecordingOutput out;
    // The first round has no map file at all, the second a map that does not list 0x99. Neither is
    // an error, and both end in the special relocation.
    for (const char* map : {"", kChipMap}) {
        CDataBufferRemap view;
        view.SetOutput(&out);
        view.SetMapPath(map[0] ? pf.WriteFile("map.xml", map).c_str() : (pf.root + "/missing.xml").c_str());
        ASSERT_EQ(view.SetChip("SPC572L64F2B*6", "PQFP80(10x10)-S01", "x.ko", 0x99), 0);
        EXPECT_TRUE(view.IsActive());
        EXPECT_EQ(out.lines.back(), "W:----->Special Relocation Will be Executed When Loading Files");
        view.SetInnerBuffer(&inner);
        inner.writes.clear();
        uint8_t d[4] = {1, 2, 3, 4};
        view.Write(0x9000000, d, 4);
        // Only the start address decides here. A write at 0x9000000 moves down by 0x8000000, while
        // this one starts a byte lower and stays in one unmoved piece although its last three
        // bytes lie past the limit.
        view.Write(0x8FFFFFF, d, 4);
        ASSERT_EQ(inner.writes.size(), 2u);
        EXPECT_EQ(inner.writes[0].address, 0x1000000u);
        EXPECT_EQ(inner.writes[1].address, 0x8FFFFFFu);
    }
    // Another adapter: the view stays inactive and writes go straight through.
    CDataBufferRemap other;
    ASSERT_EQ(other.SetChip("SPC572L64F2B*6", "PQFP80(10x10)-S02", "x.ko", 0x99), 0);
    EXPECT_FALSE(other.IsActive());
}
