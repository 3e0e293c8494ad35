// eMMC image files read back from the projmaker's image writer, the
// refusals of damaged files, the file records of the partitions and the
// ExtCSD defaults table.
#include "project/CImgFile.h"
#include "project/ExtCSDDefaultConfig.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/ReturnCodes.h"
#include "common/platform/LeBytes.h"
#include "projmaker/DemoImage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using support::LogCapture;

namespace {
// Gathers everything one ReadImage call fills in, so that each read starts from empty outputs.
struct Read {
    int rc;
    eMMCBaseConfig base;
    eMMCMakeConfig make;
    eMMCImgPartitionList parts;
    CSerial verify;
};

// Reads straight from memory, so damaged images need no file.
void ReadBytes(const std::vector<uint8_t>& image, Read& r)
{
    r.rc = CImgFile::ReadImage(image.data(), image.size(), r.base, r.make, r.parts, r.verify);
}
} // namespace

TEST(EmImg, DemoImageReadsBackFromAFile)
{
    support::TempDir dir("emimg");
    const DemoImageSpec spec = DemoImage();
    const auto image = BuildImage(ImageSections(spec), spec.seed);
    const std::string path = dir.File("demo.emimg", std::string(image.begin(), image.end()));
    // This test goes through Open and a real file; the others hand the bytes to the static
    // ReadImage.
    CImgFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    Read r;
    r.rc = file.ReadImage(r.base, r.make, r.parts, r.verify);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(std::memcmp(r.make.rpmbKey, spec.rpmbKey, 32), 0);
    EXPECT_EQ(r.make.flags, 0x1F7u);
    EXPECT_EQ(r.make.extCSD.bytes[eMMCExtCSDConfig::BOOT_BUS_CONDITIONS], 0x02);
    // Index 177 is the register BOOT_BUS_CONDITIONS: the array is indexed by byte address in the
    // ExtCSD and marks which registers the image sets.
    EXPECT_EQ(r.make.configured[177], 1);
    EXPECT_EQ(r.base.extCSD.bytes[eMMCExtCSDConfig::PARTITION_CONFIG], 0x48);
    EXPECT_EQ(r.base.extCSD.bytes[eMMCExtCSDConfig::BOOT_SIZE_MULT], 32);
    EXPECT_EQ(r.verify.GetLength(), 56u);
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "boot.bin");
    EXPECT_EQ(r.parts[0].index, 1u);
    EXPECT_EQ(r.parts[1].name, "system.img");
    EXPECT_EQ(r.parts[1].baseAddress, 0x200000u);
    ASSERT_EQ(r.parts[1].files.size(), 2u);

    // The first word of a record: the file's load address in blocks plus the
    // segment's block in the file; the last byte the partition index.
    CSerial records;
    EXPECT_EQ(BuildFileRecords(r.parts, records), 1);
    // A 4-byte count is followed by records of 28 bytes, one for boot.bin and two for the segments
    // of system.img.
    ASSERT_EQ(records.GetLength(), 4u + 3 * 28);
    const uint8_t* p = records.GetData();
    EXPECT_EQ(Get32(p), 3u);
    EXPECT_EQ(Get32(p + 4), 0u);
    // Lengths and addresses are in blocks of 512 bytes, so 48 KiB is 96.
    EXPECT_EQ(Get32(p + 4 + 4), 96u);              // boot.bin: 48 KiB
    EXPECT_EQ(p[4 + 27], 1);
    // The partition's base address 0x200000 divided by 512.
    EXPECT_EQ(Get32(p + 4 + 28), 0x1000u);
    // In bytes this is 0x400000: the base of 2 MiB, one MiB of data and the erased MiB, which gets
    // no record but still takes up its addresses.
    EXPECT_EQ(Get32(p + 4 + 2 * 28), 0x2000u);      // after the erased second MiB
    // 100000 / 512 is 195.3, rounded up so that the tail of the file is not lost.
    EXPECT_EQ(Get32(p + 4 + 2 * 28 + 4), 196u);     // 100000 bytes in whole blocks
    EXPECT_EQ(p[4 + 2 * 28 + 27], 0);
    // Bytes 12 and 13 of a record repeat the first two bytes of its file entry, so this must run
    // before the list is cleared.
    EXPECT_EQ(Get16(p + 4 + 2 * 28 + 12), Get16(r.parts[1].files[1].bytes));
    ClearPartitionList(r.parts);
    EXPECT_TRUE(r.parts.empty());

    // An entry at block 3 of a file loaded at 0x200000 is card block 0x1003.
    DemoImageSpec moved = spec;
    moved.partitions[1].files[0].block = 3;
    Read m;
    ReadBytes(BuildImage(ImageSections(moved), moved.seed), m);
    ASSERT_EQ(m.rc, 0);
    CSerial movedRecords;
    BuildFileRecords(m.parts, movedRecords);
    EXPECT_EQ(Get32(movedRecords.GetData() + 4 + 28), 0x1003u);
}

TEST(EmImg, DamagedImagesAreRefusedWithTheirCodes)
{
    const DemoImageSpec spec = DemoImage();
    using Edit = std::function<void(std::vector<ImgSection>&, std::vector<uint8_t>&)>;
    // Edits to the sections go through a rebuild, which makes the checksums fit again, so the
    // wrong length or count is itself what gets refused. Edits to the finished bytes skip it, so
    // that the magic, the checksum or the cut end is what fails.
    auto rebuild = [&](std::vector<ImgSection>& s, std::vector<uint8_t>& img) { img = BuildImage(s, spec.seed); };
    // The last two cases plant counts far larger than the section's bytes can hold. They must end
    // in kShort, so a count has to be checked against the data left before it is relied on.
    const struct {
        const char* name;
        Edit edit;
        int rc;
    } cases[] = {
        {"version 1", [&](auto& s, auto& img) { img = BuildImage(s, spec.seed, 1); }, rcode::emimg::kBadVersion},
        {"magic", [](auto&, auto& img) { img[0] = 'N'; }, rcode::emimg::kBadMagic},
        {"header CRC", [](auto&, auto& img) { img[12] ^= 1; }, rcode::emimg::kBadCrc},
        {"section CRC", [](auto&, auto& img) { img[img.size() - 17] ^= 0xFF; }, rcode::emimg::kBadCrc},
        {"section 6 of 290 bytes", [&](auto& s, auto& img) { s[5].data.pop_back(); rebuild(s, img); }, rcode::emimg::kShort},
        {"section 7 short", [&](auto& s, auto& img) { s[6].data.resize(722); rebuild(s, img); }, rcode::emimg::kShort},
        {"no section 9", [&](auto& s, auto& img) { s.pop_back(); rebuild(s, img); }, rcode::emimg::kShort},
        {"ten sections", [&](auto& s, auto& img) { s.push_back({10, {1}}); rebuild(s, img); }, rcode::emimg::kShort},
        {"section beyond the file", [](auto&, auto& img) { img.resize(img.size() - 100); }, rcode::emimg::kShort},
        {"cut header", [](auto&, auto& img) { img.resize(20); }, rcode::emimg::kShort},
        {"partition count too big",
         [&](auto& s, auto& img) { Put32(s[4].data.data(), 1000); rebuild(s, img); }, rcode::emimg::kShort},
        {"file count too big",
         [&](auto& s, auto& img) { Put32(s[4].data.data() + 4 + 9 + 36, 0x7FFFFFFF); rebuild(s, img); }, rcode::emimg::kShort},
    };
    for (const auto& c : cases) {
        // Sections and image are made anew for each row, because the edits change them in place.
        auto sections = ImageSections(spec);
        auto image = BuildImage(sections, spec.seed);
        c.edit(sections, image);
        Read r;
        ReadBytes(image, r);
        EXPECT_EQ(r.rc, c.rc) << c.name;
    }
    // An empty table entry is skipped without its data being read.
    auto sections = ImageSections(spec);
    // Type 0 marks an empty entry. The image still reads without this section, whereas leaving out
    // section 9 is refused above.
    sections[1].type = 0;
    auto image = BuildImage(sections, spec.seed);
    // The table follows the 32-byte header with 16 bytes per entry, so this is byte 2 of the
    // second entry. It is patched after the build, which writes the offsets itself.
    Put32(image.data() + 32 + 16 + 2, 0xFFFFFF00u);   // its offset points nowhere
    Read r;
    ReadBytes(image, r);
    EXPECT_EQ(r.rc, 0);
}

TEST(ExtCSDDefaults, TableLookupAndApplication)
{
    ExtCSDDefaultConfig table;
    // The table names the same chip and adapter twice and register 177 twice, to show which one
    // wins in each case.
    table.LoadText(R"({"Config":[
        {"ChipName":"KLMAG1JETD-B041","Adapter":"ADP-8X-BGA153-eMMC","ExtCSD":[
            {"ByteAddr":162,"Value":"0x1"},{"ByteAddr":167,"Value":"0x1F"},{"ByteAddr":168,"Value":"0x3"},
            {"ByteAddr":177,"Value":"0x2"},{"ByteAddr":177,"Value":"0x9"},{"ByteAddr":179,"Value":"0x48"},
            {"ByteAddr":600,"Value":"0x1"},{"ByteAddr":33,"Value":"12"},{"ByteAddr":34,"Value":"0xZZ"}]},
        {"ChipName":"KLMAG1JETD-B041","Adapter":"ADP-8X-BGA153-eMMC","ExtCSD":[{"ByteAddr":162,"Value":"0x2"}]}]})");
    ASSERT_EQ(table.Entries().size(), 2u);
    ExtCSDDefaultEntry e;
    // The adapter name must match in case too.
    EXPECT_EQ(table.FindEntry("KLMAG1JETD-B041", "adp-8x-bga153-emmc", e), 0);
    // The first matching entry is taken: the second one has a single register, not six.
    ASSERT_EQ(table.FindEntry("KLMAG1JETD-B041", "ADP-8X-BGA153-eMMC", e), 1);
    // The six are 162, 167, 168, both 177s and 179. Address 600 lies outside the 512 bytes of the
    // ExtCSD, and "12" fails for want of the 0x prefix. Duplicates are kept here and settled when
    // the entry is applied.
    EXPECT_EQ(e.Registers.size(), 6u);   // out of range and unreadable values skipped

    eMMCMakeConfig make;
    // Bit 0x100 starts cleared, so that finding it set afterwards is the work of
    // ApplyExtCSDDefaults.
    make.flags = 0x1F7 & ~0x100u;
    make.configured[179] = 1;            // set by an earlier configuration: kept
    CLogMsg log;
    LogCapture lines;
    // An unsupported register such as 168 costs a warning, not the whole call.
    EXPECT_EQ(ApplyExtCSDDefaults(e, make, &log), 0);
    EXPECT_EQ(make.extCSD.bytes[eMMCExtCSDConfig::RST_n_FUNCTION], 0x01);
    EXPECT_EQ(make.extCSD.bytes[eMMCExtCSDConfig::WR_REL_SET], 0x1F);
    // The table has no entry for this register, which is byte 166, so the value does not come from
    // the JSON.
    EXPECT_EQ(make.extCSD.bytes[eMMCExtCSDConfig::WR_REL_PARAM], 0x05);
    // The first of the two values for 177 stays. The second is passed over without a log line,
    // which is why the count below is 1.
    EXPECT_EQ(make.extCSD.bytes[eMMCExtCSDConfig::BOOT_BUS_CONDITIONS], 0x02);
    // The table's 0x48 was not applied, because byte 179 was already marked as configured.
    EXPECT_EQ(make.extCSD.bytes[eMMCExtCSDConfig::PARTITION_CONFIG], 0x00);
    // The register is marked as configured even though it drew the warning.
    EXPECT_EQ(make.configured[168], 1);
    EXPECT_TRUE(lines.Has("Not Support ByteAddr[168]", LOG_WARNING));
    EXPECT_TRUE(lines.Has("Set WR_REL_SET[167] as 0x1F automatically"));
    EXPECT_EQ(lines.Count("BOOT_BUS_CONDITIONS"), 1u);
    EXPECT_EQ(make.flags & 0x100u, 0x100u);

    for (const char* bad : {"", "[]", "{\"Config\":{}}", "{\"NoConfig\":[]}", "{{{"}) {
        // The table still holds entries before the first bad text, so being empty shows that a
        // failed load drops the old content and does not keep it.
        table.LoadText(bad);
        EXPECT_TRUE(table.Entries().empty()) << bad;
    }
    support::TempDir dir("extcsd");
    dir.File("data/eMMC/extcsd_cfg.json", R"({"Config":[{"ChipName":"A","Adapter":"B","ExtCSD":[]}]})");
    // Load takes the program folder and finds data/eMMC/extcsd_cfg.json below it; a folder without
    // that file empties the table, just as bad text does.
    table.Load(dir.str().c_str());
    EXPECT_EQ(table.Entries().size(), 1u);
    table.Load((dir.str() + "/none").c_str());
    EXPECT_TRUE(table.Entries().empty());
}
