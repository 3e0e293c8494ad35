// The eMMC card model of the simulated programmer: the cards in the
// sockets, the project's eMMC options as a site reads them, and the master
// card given what an eMMC image was made from.
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/LeBytes.h"
#include "progsim/SimCardImage.h"
#include "progsim/SimCardMemory.h"
#include "progsim/SimEmmcCard.h"
#include "progsim/SimEmmcJob.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using progsim::SimCardImage;
using progsim::SimCardMemory;
using progsim::SimChipMemory;
using progsim::SimEmmcCard;
using progsim::SimEmmcJob;

namespace {

// i * 13 repeats every 256 bytes, so without the i >> 9 term each 512-byte block would be the
// same. With it, block k is block 0 plus k, and a block stored or read at the wrong place shows up
// in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + (i >> 9) + seed);
    return v;
}

// A file record of the options: first block, block count, CRC-16, partition.
void Record(std::vector<uint8_t>& out, uint32_t first, uint32_t blocks, uint16_t crc, uint8_t partition)
{
    // Bytes 8 to 11 and 14 to 26 of the record stay 0. The CRC takes the first two of its last 16
    // bytes and the partition takes the very last one.
    uint8_t r[28] = {};
    Put32(r, first);
    Put32(r + 4, blocks);
    Put16(r + 12, crc);
    r[27] = partition;
    out.insert(out.end(), r, r + 28);
}

// The options payload of Operation 1, file layout, with these records and
// an ExtCSD configuration.
std::vector<uint8_t> Options(const std::vector<uint8_t>& records, uint32_t count,
                             std::vector<uint8_t> extCSD = std::vector<uint8_t>(211, 0))
{
    // Five words come first, then 28 bytes per record, the ExtCSD bytes and 32 closing bytes. Two
    // records therefore give 20 + 56 + 211 + 32 = 319 bytes. The count is passed apart from the
    // records so that a test can make the two disagree.
    std::vector<uint8_t> out(20);
    Put32(out.data(), 1);
    Put32(out.data() + 4, 0x1F7);
    Put32(out.data() + 8, 0);
    Put32(out.data() + 12, 7);
    Put32(out.data() + 16, count);
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), extCSD.begin(), extCSD.end());
    out.resize(out.size() + 32, 0xA5);
    return out;
}

} // namespace

TEST(SimCard, AreasHoldWhatIsWrittenAndOnlyThat)
{
    SimCardMemory card;
    SimCardMemory::Sizes sizes{};
    sizes[0] = 0x3A3E00000ull;   // a 14.6 GiB USER area
    sizes[1] = 4u << 20;
    // The second argument is the erased value of the card. Bytes equal to it count as blank below,
    // and places that were not written read back as it.
    card.Reset(sizes, 0x00);
    EXPECT_TRUE(card.Blank());
    EXPECT_EQ(card.BytesHeld(), 0u);
    // The last 512 bytes of the area still fit. Starting one byte later puts a single byte past
    // the end, and that is enough for a refusal.
    EXPECT_TRUE(card.Holds(0, 0x3A3E00000ull - 512, 512));
    EXPECT_FALSE(card.Holds(0, 0x3A3E00000ull - 511, 512));
    EXPECT_FALSE(card.Holds(2, 0, 1)) << "an area the card does not have";
    EXPECT_EQ(card.Area(8), nullptr);

    // Erased bytes hold nothing; data far into the card hold one block.
    const std::vector<uint8_t> zeros(4096, 0x00), data = Pattern(4096, 1);
    // The address is 12 GiB, beyond 32 bits, and its low 32 bits are all 0. An address cut to 32
    // bits would land at the start of the area instead.
    card.Area(0)->Write(0x300000000ull, zeros.data(), 4096);
    EXPECT_TRUE(card.Blank());
    card.Area(0)->Write(0x300000000ull, data.data(), 4096);
    EXPECT_FALSE(card.Blank());
    // Storage is counted in whole blocks of kBlock, not in bytes written, so these 4096 bytes are
    // reported as one full block.
    EXPECT_EQ(card.BytesHeld(), uint64_t(SimChipMemory::kBlock));
    uint16_t crc = 0;
    // The range starts 512 bytes before the data and ends 512 bytes after it. The CRC has to run
    // over places that hold nothing and take them as 0x00, which the 5120 bytes of "around" spell
    // out.
    ASSERT_TRUE(card.Area(0)->Crc16(0x300000000ull - 512, 512 + 4096 + 512, crc));
    std::vector<uint8_t> around(512, 0x00);
    around.insert(around.end(), data.begin(), data.end());
    around.resize(around.size() + 512, 0x00);
    EXPECT_EQ(crc, Crc16Update(0, around.data(), uint32_t(around.size())));
    // The range begins inside BOOT1 but runs 512 bytes past its 4 MiB. It is refused as a whole
    // rather than cut to the part that exists.
    EXPECT_FALSE(card.Area(1)->Crc16((4u << 20) - 512, 1024, crc)) << "past the area's end";

    card.EraseAll();
    EXPECT_TRUE(card.Blank());
    EXPECT_EQ(card.BytesHeld(), 0u);
    // A chip of a card's size is not copied whole for a test.
    EXPECT_THROW(card.Area(0)->Bytes(), std::length_error);
}

TEST(SimCard, OptionsAreTakenOnlyInTheirLayout)
{
    std::vector<uint8_t> records;
    Record(records, 0x1000, 2048, 0xBEEF, 0);
    Record(records, 0, 96, 0x1234, 1);
    std::vector<uint8_t> extCSD(211, 0);
    extCSD[37] = 1;    // erase group and write-protect group: 16 x 512 KiB
    extCSD[40] = 16;
    extCSD[92] = 8;    // GPP1: 8 groups = 64 MiB
    // Each group count is three bytes, low byte first, and the counts follow one another from byte
    // 92. Byte 100 is the top byte of the third count, so a 1 there means 1 << 16 = 65536 groups.
    extCSD[100] = 1;   // GPP3: 65536 groups

    SimEmmcJob job;
    std::string why;
    // Both temporaries live until TakeOptions has returned. The pointer is good for the call and
    // no longer, so what Runs() gives below cannot rest on the payload's memory.
    ASSERT_TRUE(job.TakeOptions(Options(records, 2, extCSD).data(), uint32_t(Options(records, 2, extCSD).size()), &why))
        << why;
    ASSERT_EQ(job.Runs().size(), 2u);
    EXPECT_EQ(job.Runs()[0].firstBlock, 0x1000u);
    EXPECT_EQ(job.Runs()[0].blocks, 2048u);
    EXPECT_EQ(job.Runs()[0].crc, 0xBEEF);
    EXPECT_EQ(job.Runs()[1].partition, 1u);
    EXPECT_EQ(job.DataBytes(), (2048u + 96u) * 512u);
    // 8 groups x 16 x 512 KiB = 64 MiB. The third partition comes to 65536 x 16 x 512 KiB = 512
    // GiB, which only fits if the product is formed in 64 bits.
    EXPECT_EQ(job.GppBytes()[0], 64ull << 20);
    EXPECT_EQ(job.GppBytes()[1], 0u);
    EXPECT_EQ(job.GppBytes()[2], (65536ull * 16) << 19);
    // Eight rows of 7 bytes, one for each partition: index, used flag, a byte left 0 and the
    // 32-bit sum. Row 1 starts at byte 7, so its sum lies at 7 + 3 = 10.
    std::vector<uint8_t> checks(56, 0);
    checks[7] = 1;
    checks[8] = 1;
    Put32(checks.data() + 10, 0xA1B2C3D4);
    ASSERT_TRUE(job.TakeChecks(checks.data(), 56, &why));
    EXPECT_EQ(job.Checks()[1].sum, 0xA1B2C3D4u);
    // The table has a fixed length. One byte less is refused, not read as a shorter table.
    EXPECT_FALSE(job.TakeChecks(checks.data(), 55, &why));

    // Every refusal leaves the options taken before.
    std::vector<uint8_t> badPartition;
    Record(badPartition, 0, 1, 0, 9);
    std::vector<uint8_t> notOne = Options(records, 2);
    Put32(notOne.data(), 2);
    std::vector<uint8_t> layout2 = Options(records, 2);
    Put32(layout2.data() + 8, 2);
    // This adds up to 926 bytes, one less than the layout needs. The table below copies the
    // vector, so the byte appended after the loop completes the 927 without changing the refused
    // case.
    std::vector<uint8_t> copySel1(12 + 160 + 211 + 512 + 31, 0);
    Put32(copySel1.data(), 1);
    Put32(copySel1.data() + 8, 1);
    // The payload must be exactly as long as its count says. Two records make 319 bytes, while a
    // count of 3 asks for 347 and a count of 1 for 291. The huge count times 28 does not fit in 32
    // bits, so the length has to be worked out in a wider type.
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        const char* reason;
    } refused[] = {
        {"count beyond the records", Options(records, 3), "3 file records"},
        {"count short of them", Options(records, 1), "1 file records"},
        {"a huge count", Options(records, 0x7FFFFFFF), "2147483647 file records"},
        {"partition 9", Options(badPartition, 1), "names partition 9"},
        {"Operation 2 (a make configuration)", notOne, "Operation 2"},
        {"CopySel 2", layout2, "CopySel 2"},
        {"partition layout a byte short", copySel1, "partition layout"},
        {"cut inside the head", std::vector<uint8_t>(10, 0), "ends inside a field"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The reason is emptied first, so that a text left by the case before cannot satisfy the
        // search.
        why.clear();
        EXPECT_FALSE(job.TakeOptions(c.payload.data(), uint32_t(c.payload.size()), &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(job.Runs().size(), 2u);
    }
    // The whole-partition layout is taken, with no runs.
    copySel1.push_back(0);
    ASSERT_TRUE(job.TakeOptions(copySel1.data(), uint32_t(copySel1.size()), &why)) << why;
    EXPECT_EQ(job.CopySel(), 1u);
    EXPECT_TRUE(job.Runs().empty());
    EXPECT_TRUE(job.Checks().empty()) << "the last project's checks went with its options";
}

namespace {

// An image as the builder writes it, with the sections the card is given
// from: file records (5) and card information (6).
struct ImageFile {
    struct File {
        std::string name;
        uint32_t partition;
        uint64_t load;
        std::vector<uint8_t> bytes;
        // Segments: first block in the file, block count; CRC from the bytes
        // unless given.
        std::vector<std::pair<uint32_t, uint32_t>> segments;
        // A value of 0 or more is written as the CRC of every segment of the file, and the bytes
        // are then not read. This also lets a test name a segment far too large to build in
        // memory.
        int crcOverride = -1;
    };
    std::vector<File> files;
    // This goes into the card information, while the padding byte for the CRCs is the argument of
    // Bytes(). The caller must keep the two in step: the test below sets 0 here and passes 0x00.
    uint8_t erasedFlag = 1;

    // Section 5 is serialised first, because the table needs its length and CRC. Header and table
    // are then laid out, and each section's data are appended while its table entry is filled in.
    std::vector<uint8_t> Bytes(uint8_t erased) const
    {
        CSerial s5;
        s5 << uint32_t(files.size());
        for (const File& f : files) {
            s5.SerialInBuff(uint32_t(f.name.size() + 1), f.name.c_str());
            // The three values given as 0 are the padded end address, the byte sum and the total
            // of blocks. Opening succeeds with them at 0, so these tests do not cover them.
            s5 << f.partition << uint32_t(1) << f.load << uint64_t(f.bytes.size()) << uint64_t(0) << uint32_t(0)
               << uint32_t(f.segments.size()) << uint32_t(0);
            for (const auto& [first, count] : f.segments) {
                uint16_t crc = uint16_t(f.crcOverride);
                if (f.crcOverride < 0) {
                    // The buffer starts as erased content and the file's bytes are laid over it.
                    // For a 1636-byte file and the segment {2, 2}, at is 1024, 612 bytes are
                    // copied and the last 412 stay erased.
                    std::vector<uint8_t> blocks(size_t(count) * 512, erased);
                    const size_t at = size_t(first) * 512;
                    // A segment that starts at or past the end of the file has nothing to copy.
                    // Without this test the subtraction below would wrap to a huge size.
                    if (at < f.bytes.size())
                        std::memcpy(blocks.data(), f.bytes.data() + at, std::min(blocks.size(), f.bytes.size() - at));
                    crc = Crc16Update(0, blocks.data(), uint32_t(blocks.size()));
                }
                uint8_t e[28] = {};
                Put32(e, first);
                Put32(e + 4, count);
                Put16(e + 12, crc);
                e[27] = uint8_t(f.partition);
                s5.SerialInBuff(28, e);
            }
        }
        std::vector<uint8_t> info(291, 0);
        info[101] = erasedFlag;
        // These sizes set the limits quoted by the refusals at the end of the test: 64 MiB is
        // 131072 blocks of 512 bytes, and 32 x 128 KiB is 8192 blocks.
        Put32(info.data() + 247, 64);   // USER 64 MiB
        Put32(info.data() + 259, 32);   // BOOT1, BOOT2 4 MiB
        Put32(info.data() + 263, 32);
        const std::vector<uint8_t> sec5(s5.GetData(), s5.GetData() + s5.GetLength());
        std::vector<uint8_t> out(32 + 2 * 16, 0);
        std::memcpy(out.data(), "MIF", 4);
        Put32(out.data() + 4, 2);
        Put16(out.data() + 8, 0x3130);
        out[18] = 2;
        // The CRC covers the first 30 bytes, so it has to come after every other header field is
        // set.
        Put16(out.data() + 30, Crc16Update(0, out.data(), 30));
        const std::vector<uint8_t>* data[2] = {&sec5, &info};
        for (int i = 0; i < 2; ++i) {
            // e points into out, and the insert below may move that memory. Every field of the
            // entry must be written before the data are appended. The size of out, read at this
            // point, is also the offset of the section: 64 for the first.
            uint8_t* e = out.data() + 32 + 16 * i;
            Put16(e, uint16_t(5 + i));
            Put32(e + 2, uint32_t(out.size()));
            // The entry holds the padded and the true length, 304 and 291 for the card
            // information. The CRC is taken over the true length alone.
            Put32(e + 6, uint32_t((data[i]->size() + 15) & ~size_t(15)));
            Put32(e + 10, uint32_t(data[i]->size()));
            Put16(e + 14, Crc16Update(0, data[i]->data(), uint32_t(data[i]->size())));
            out.insert(out.end(), data[i]->begin(), data[i]->end());
            out.resize((out.size() + 15) & ~size_t(15), 0);
        }
        return out;
    }
};

} // namespace

TEST(SimCard, AMasterCardIsGivenWhatItsImageWasMadeFrom)
{
    support::TempDir dir("simcard");
    ImageFile img;
    img.erasedFlag = 0;
    // A file whose last segment ends past its last byte: the rest of that
    // block is the card's erased content.
    img.files.push_back({"system.img", 0, 2u << 20, Pattern(3 * 512 + 100, 3), {{0, 1}, {2, 2}}});
    img.files.push_back({"sub/boot.bin", 1, 0, Pattern(1024, 9), {{0, 2}}});
    support::WriteFile(dir.str() + "/system.img", std::string(img.files[0].bytes.begin(), img.files[0].bytes.end()));
    std::filesystem::create_directories(dir.str() + "/sub");
    support::WriteFile(dir.str() + "/sub/boot.bin", std::string(img.files[1].bytes.begin(), img.files[1].bytes.end()));
    const std::string path = dir.str() + "/card.emimg";
    const std::vector<uint8_t> bytes = img.Bytes(0x00);
    support::WriteFile(path, std::string(bytes.begin(), bytes.end()));

    SimCardImage image;
    std::string why;
    ASSERT_TRUE(image.Open(path, &why)) << why;
    ASSERT_EQ(image.Records().size(), 2u);
    EXPECT_EQ(image.Records()[0].loadAddress, 2u << 20);
    SimEmmcCard card;
    ASSERT_TRUE(image.WriteTo(card, &why)) << why;
    EXPECT_EQ(card.ErasedValue(), 0x00) << "the card of the image";
    const std::vector<uint8_t>& sys = img.files[0].bytes;
    // A card address is the load address plus the segment's block in the file times 512, here 2
    // MiB + 0.
    EXPECT_EQ(card.Read(0, (2u << 20), 512), std::vector<uint8_t>(sys.begin(), sys.begin() + 512));
    EXPECT_EQ(card.Read(0, (2u << 20) + 512, 512), std::vector<uint8_t>(512, 0x00)) << "not a segment";
    // The segment covers 1024 bytes but the file has only 612 left from byte 1024 on, so the rest
    // is expected as 0x00.
    std::vector<uint8_t> tail(sys.begin() + 1024, sys.end());
    tail.resize(1024, 0x00);
    EXPECT_EQ(card.Read(0, (2u << 20) + 1024, 1024), tail);
    EXPECT_EQ(card.Read(1, 0, 1024), img.files[1].bytes);
    EXPECT_EQ(card.BlocksCrc16(1, 0, 2), Crc16Update(0, img.files[1].bytes.data(), 1024));

    // A file that does not give its segment's CRC, a missing file, and
    // files that are no image are refused with the reason.
    ImageFile wrong = img;
    wrong.files[1].crcOverride = 0x1111;
    const std::vector<uint8_t> wrongBytes = wrong.Bytes(0x00);
    support::WriteFile(path, std::string(wrongBytes.begin(), wrongBytes.end()));
    // Open still succeeds, since the section's own CRC was made over the wrong record. The
    // mismatch comes out only when WriteTo reads the file itself.
    ASSERT_TRUE(image.Open(path, &why)) << why;
    EXPECT_FALSE(image.WriteTo(card, &why));
    EXPECT_NE(why.find("boot.bin: the segment at block 0x0 gives CRC-16"), std::string::npos) << why;
    std::filesystem::remove(dir.str() + "/system.img");
    support::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    // Open does not need the files beside the image; a missing one is found by WriteTo.
    ASSERT_TRUE(image.Open(path, &why));
    EXPECT_FALSE(image.WriteTo(card, &why));
    EXPECT_NE(why.find("system.img: cannot be opened"), std::string::npos) << why;

    // A segment count the card could hold but the file cannot give: nothing
    // of the file is written.
    ImageFile damaged = img;
    // 100000 blocks are 51,200,000 bytes. They fit into USER's 131072 blocks even from block 4096
    // on, so Open accepts them, and the 1636-byte file is what stops WriteTo.
    damaged.files[0].segments = {{0, 100000}};
    damaged.files[0].crcOverride = 0;
    const std::vector<uint8_t> damagedBytes = damaged.Bytes(0x00);
    support::WriteFile(dir.str() + "/system.img", std::string(sys.begin(), sys.end()));
    support::WriteFile(path, std::string(damagedBytes.begin(), damagedBytes.end()));
    ASSERT_TRUE(image.Open(path, &why)) << why;
    // A new card is used because the earlier one already holds blocks from the writes before.
    SimEmmcCard fresh;
    EXPECT_FALSE(image.WriteTo(fresh, &why));
    EXPECT_NE(why.find("system.img: the segment at block 0x0 of 100000 blocks lies beyond the file (1636 bytes)"),
              std::string::npos)
        << why;
    EXPECT_EQ(fresh.BlocksHeld(), 0u);

    // Segments past their partition's size in the card information.
    ImageFile huge = img;
    // The load address is block 4096. In 32 bits 4096 + 4294967280 wraps to 4080, which would seem
    // to fit the partition, so the limit check has to work in a wider type.
    huge.files[0].segments = {{0, 0xFFFFFFF0u}};
    huge.files[0].crcOverride = 0;
    ImageFile filler = img;
    filler.files[1] = {"EmptyFile", 1, 0, {}, {{0, 0x2001}}, 0};   // BOOT1 holds 0x2000 blocks
    std::vector<uint8_t> badCrc = bytes;
    badCrc[32 + 14] ^= 1;   // section 5's CRC in the table
    std::vector<uint8_t> badVersion = bytes;
    badVersion[18] = 1;
    // The header CRC is made again so that the version is the reason for the refusal and not a
    // broken header.
    Put16(badVersion.data() + 30, Crc16Update(0, badVersion.data(), 30));
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"not an image", std::vector<uint8_t>(100, 'x'), "not an eMMC image"},
        {"version 1", badVersion, "format version 1"},
        {"section CRC", badCrc, "section 5 CRC does not match"},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 80), "beyond the file"},
        {"segment past the card", huge.Bytes(0x00),
         "file system.img: the segment at block 0x0 of 4294967280 blocks lies beyond partition 0 (131072 blocks)"},
        {"filler past the card", filler.Bytes(0x00),
         "file EmptyFile: the segment at block 0x0 of 8193 blocks lies beyond partition 1 (8192 blocks)"},
    };
    // All of these are refused by Open, before any card is involved. The image cut to 80 bytes
    // keeps its header and table, which take 64, but only 16 bytes of section 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::WriteFile(path, std::string(c.file.begin(), c.file.end()));
        why.clear();
        EXPECT_FALSE(image.Open(path, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    EXPECT_FALSE(image.Open(dir.str() + "/none.emimg", &why));
}

TEST(SimCard, TheMasterCardRecordKeepsTheLatestCommands)
{
    SimEmmcCard card;
    const uint8_t one[4] = {1, 0, 0, 0};
    for (size_t i = 0; i < SimEmmcCard::kRecordLimit + 10; ++i) card.Command(0x10000110, one, 4, nullptr);
    // Ten commands past the limit leave the record at kRecordLimit entries, while CommandCount
    // goes on counting those that no longer fit. ClearRecord sets both back.
    EXPECT_EQ(card.Record().size(), SimEmmcCard::kRecordLimit);
    EXPECT_EQ(card.CommandCount(), SimEmmcCard::kRecordLimit + 10);
    card.ClearRecord();
    EXPECT_TRUE(card.Record().empty());
    EXPECT_EQ(card.CommandCount(), 0u);
}
