/*
 * Checks the bytes of the card image that BuildImage produces and the way the image is saved to
 * disk. Entry decodes one line of the section directory, and the layout tests follow it to the
 * section data, so they depend on ParseJob having run first. The saving tests go through MakeMcard
 * or SaveImage and look at the resulting files, return codes and log lines.
 */
#include "MmcTestRig.h"

#include "common/Checksum.h"
#include "common/platform/LeBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// Decoded form of a 16-byte directory entry, packed in the file as 2 + 4 + 4 + 4 + 2 bytes. It is
// read field by field because the compiler would pad this struct.
struct Dir {
    uint16_t id;
    uint32_t offset, aligned, size;
    uint16_t crc;
};

// Ids count from 1 and the directory follows the 32-byte header, so id 4 is found at byte 80.
// There is no range check on id.
Dir Entry(const std::vector<uint8_t>& img, int id)
{
    const uint8_t* e = img.data() + 32 + 16 * (id - 1);
    return {Get16(e), Get32(e + 2), Get32(e + 6), Get32(e + 10), Get16(e + 14)};
}

// Fixed bytes keep the built image the same on every run.
const uint8_t kRandom[19] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

} // namespace

TEST(MmcImage, LayoutOfAnEmptyJob)
{
    MmcTestRig rig;
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({}).c_str()), 0);
    const auto img = rig.detail.BuildImage(kRandom);
    EXPECT_EQ(memcmp(img.data(), "MIF\0", 4), 0);
    EXPECT_EQ(Get32(img.data() + 4), 9u);
    EXPECT_EQ(Get16(img.data() + 8), 0x3130);
    EXPECT_EQ(img[18], 2);
    EXPECT_EQ(Get16(img.data() + 30), Crc16Update(0, img.data(), 30));
    // Nine entries of 16 bytes after the 32-byte header end at 176, where the first section
    // begins.
    uint32_t offset = 176;
    for (int id = 1; id <= 9; ++id) {
        const Dir d = Entry(img, id);
        EXPECT_EQ(d.id, id);
        EXPECT_EQ(d.offset, offset);
        EXPECT_EQ(d.aligned, (d.size + 15) / 16 * 16);
        EXPECT_EQ(d.crc, Crc16Update(0, img.data() + d.offset, d.size));
        // Sections follow each other at their padded size, while the CRC covers the true size
        // only. Section 8 shows the difference: 17 bytes of data take up 32.
        offset += d.aligned;
    }
    EXPECT_EQ(Entry(img, 2).size, 4u);
    EXPECT_EQ(Entry(img, 5).size, 4u);
    EXPECT_EQ(Entry(img, 3).size, 211u);
    EXPECT_EQ(Entry(img, 6).size, 291u);
    EXPECT_EQ(Entry(img, 7).size, 723u);
    EXPECT_EQ(Entry(img, 8).size, 17u);
    EXPECT_EQ(Entry(img, 8).aligned, 32u);
    EXPECT_EQ(Entry(img, 9).size, 56u);
    // Section 4: the zero device field scrambled with the key.
    const Dir s4 = Entry(img, 4);
    EXPECT_EQ(img[s4.offset], 1);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(img[s4.offset + 5 + k], uint8_t(~kRandom[k % 8]));
}

TEST(MmcImage, HeaderCrcCoversEveryHeaderByte)
{
    MmcTestRig rig;
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({}).c_str()), 0);
    auto img = rig.detail.BuildImage(kRandom);
    for (int i = 0; i < 30; ++i) {
        // A fresh copy each time keeps the flips from adding up. Bytes 30 and 31 are left out
        // because they hold the CRC itself.
        auto copy = img;
        copy[size_t(i)] ^= 0x01;
        EXPECT_NE(Crc16Update(0, copy.data(), 30), Get16(copy.data() + 30)) << i;
    }
}

TEST(MmcImage, SegmentListCarriesAbsoluteCardBlocks)
{
    MmcTestRig rig;
    std::vector<uint8_t> info(291, 0);
    info[101] = 1;
    rig.detail.SetCardInfo(info.data());
    std::string bytes(4096, '\xFF');
    bytes[3 * 512] = 0;
    const std::string f = rig.File("f.bin", bytes);
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x100000", "GPP2"}}).c_str()), 0);
    mmc::VFile seg;
    seg.firstBlock = 3;
    seg.blockCount = 1;
    seg.flag = 1;
    // The segment is set by hand in place of a ScanFiles run, so the expected block numbers depend
    // on these values alone.
    rig.detail.Records()[0].segs = {seg};
    rig.detail.Records()[0].segCount = 1;
    const auto img = rig.detail.BuildImage(kRandom);
    const Dir s2 = Entry(img, 2);
    EXPECT_EQ(Get32(img.data() + s2.offset), 1u);
    // The load address 0x100000 is block 0x800, and block 3 of the file is added to it.
    EXPECT_EQ(Get32(img.data() + s2.offset + 4), 0x803u);
    EXPECT_EQ(img[s2.offset + 4 + 27], mmc::PART_GPP1 + 1);
    const Dir s5 = Entry(img, 5);
    const uint8_t* r = img.data() + s5.offset;
    EXPECT_EQ(Get32(r), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 4)), f);
    // Skips the count, the path with its closing byte and 44 more bytes to reach the first segment
    // of the file.
    const uint8_t* entry = r + 4 + f.size() + 1 + 44;
    EXPECT_EQ(Get32(entry), 3u);   // section 5 keeps the block within the file
}

TEST(MmcImage, ImageIsPrivateAndReplacedWhole)
{
    MmcTestRig rig;
    const std::string f = rig.File("a.bin", std::string(1024, 'q'));
    // An older file stands at the target, so the save has to replace it and also end with
    // owner-only access.
    const std::string image = rig.File("card.emimg", "old image");
    ASSERT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str(), image.c_str()), 0);
    EXPECT_TRUE(rig.Logged("Save file successfully: " + image));
    struct stat st{};
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(support::ReadFile(image).substr(0, 3), "MIF");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u);   // the input and the image, nothing left over
}

TEST(MmcImage, AnImageAskedForAndNotWrittenFailsTheMake)
{
    MmcTestRig rig;
    const std::string f = rig.File("a.bin", std::string(1024, 'q'));
    const std::string image = rig.dir / "no-such-folder/card.emimg";
    EXPECT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str(), image.c_str()), -1);
    EXPECT_EQ(rig.card.MakeResult(), -1);
    EXPECT_TRUE(rig.Logged("Make master card failed"));
    EXPECT_FALSE(std::filesystem::exists(image));
    // The second card-information read of the image failing does the same.
    MmcTestRig r2;
    const std::string g = r2.File("a.bin", std::string(1024, 'q'));
    r2.card.FailTag(mmctag::CARD_INFO, 9, 1, 1);
    // The scripted code 9 is not passed on. A failed image gives -1, whereas a failure of the
    // first card-information read returns its own code.
    EXPECT_EQ(r2.detail.MakeMcard(MmcTestRig::Job({{g, "0x0", "USER"}}).c_str(), (r2.dir / "x.emimg").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(r2.dir / "x.emimg"));
}

TEST(MmcImage, NoImagePathWritesNone)
{
    MmcTestRig rig;
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({}).c_str()), 0);
    EXPECT_EQ(rig.detail.SaveImage(), 0);
    EXPECT_TRUE(rig.Logged("Image file is not necessary to be save"));
}
