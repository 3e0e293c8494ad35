/*
 * Builds an eMMC image in memory from a set of files and can write it to a folder together with
 * those files. The files are first analysed into records with segments, CRCs and sums, which are
 * gathered with fixed card values in a DemoImageSpec. The spec is then serialised into nine typed
 * sections, and these are packed behind a header and a table. Each step returns plain data, so a
 * caller can change a spec or a section before the next step. Sums and CRCs are made during the
 * analysis, so file bytes changed later no longer match them.
 */
#include "DemoImage.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/LeBytes.h"
#include "project/CImgFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// A stream without data may give a null pointer, and adding a length to that must be avoided, so
// it becomes an empty vector.
std::vector<uint8_t> Bytes(const CSerial& s)
{
    const uint8_t* p = s.GetData();
    return p ? std::vector<uint8_t>(p, p + s.GetLength()) : std::vector<uint8_t>();
}

std::vector<uint8_t> Text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); }
} // namespace

std::vector<DemoCardFile> DemoCardFiles()
{
    DemoCardFile boot{"boot.bin", EMMC_PART_BOOT1, 0, std::vector<uint8_t>(48u << 10)};
    // 512 x 31 is a multiple of 256, so without the i >> 9 term all blocks of the file would be
    // alike.
    for (size_t i = 0; i < boot.bytes.size(); ++i) boot.bytes[i] = uint8_t(i * 31 + (i >> 9) + 1);
    DemoCardFile system{"system.img", EMMC_PART_USER, 2u << 20, std::vector<uint8_t>((2u << 20) + 100000)};
    // i >> 20 is 1 for bytes 1048576 to 2097151, exactly the second 1 MiB chunk of the analysis.
    // An erased stretch that did not fill a whole chunk would not split the segment.
    for (size_t i = 0; i < system.bytes.size(); ++i)
        system.bytes[i] = (i >> 20) == 1 ? kDemoCardErased : uint8_t(i * 7 + (i >> 8) + 0x5A);
    return {boot, system};
}

namespace {
// One 28-byte segment entry as the image holds it: first block, block
// count, feature, flag, the CRC-16 in the 16 bytes' first word and the
// partition index in their last byte.
eMMCImgFileEntry Segment(uint32_t first, uint32_t blocks, uint16_t feature, uint16_t crc, uint32_t partition)
{
    eMMCImgFileEntry e;
    e.block = first;
    e.word2 = blocks;
    e.half1 = feature;
    e.half2 = 1;
    Put16(e.bytes, crc);
    e.bytes[15] = uint8_t(partition);
    return e;
}

// The builder's analysis of one file (1 MiB chunks, erased padding).
eMMCImgPartition Analyse(const DemoCardFile& f)
{
    constexpr size_t kChunk = 1u << 20;
    eMMCImgPartition rec;
    rec.name = f.name.c_str();
    rec.index = f.partition;
    rec.word = 1;
    rec.baseAddress = f.loadAddress;
    rec.value1 = f.bytes.size();
    // The end address on the card, with the size rounded up to whole blocks. For system.img
    // 2197152 bytes become 2197504, and with the 2 MiB load address the value is 4294656.
    rec.value2 = f.loadAddress + ((f.bytes.size() + 511) & ~uint64_t(511));
    std::vector<uint8_t> chunk(kChunk);
    uint32_t sum = 0;
    uint16_t crc = 0;
    bool open = false;
    // CRC over the first 1024 bytes of a segment, filled up with erased content if the file ends
    // sooner. The start must lie inside the file, or the subtraction wraps; the loop below calls
    // it only with offsets below the size.
    auto feature = [&](uint32_t first) {
        uint8_t head[1024];
        std::memset(head, kDemoCardErased, sizeof head);
        const size_t at = size_t(first) * 512;
        std::memcpy(head, f.bytes.data() + at, std::min<size_t>(sizeof head, f.bytes.size() - at));
        return Crc16Update(0, head, sizeof head);
    };
    // For system.img, chunk 0 opens a segment of 2048 blocks at block 0, chunk 1 is blank and
    // closes it, and the last 100000 bytes open a second one of 196 blocks at block 4096.
    for (size_t offset = 0; offset < f.bytes.size();) {
        const size_t n = std::min(kChunk, f.bytes.size() - offset);
        // The buffer is used again for each chunk. Without the refill, a short last chunk would be
        // padded with bytes of the chunk before it.
        std::fill(chunk.begin(), chunk.end(), kDemoCardErased);
        std::memcpy(chunk.data(), f.bytes.data() + offset, n);
        // The sum takes only the file's own bytes, blank chunks included, while the CRC below also
        // covers the padding up to a whole block.
        for (size_t i = 0; i < n; ++i) sum += chunk[i];
        const size_t l = (n + 511) & ~size_t(511);
        crc = Crc16Update(crc, chunk.data(), uint32_t(l));
        const bool blank =
            std::all_of(chunk.begin(), chunk.begin() + long(l), [](uint8_t b) { return b == kDemoCardErased; });
        // The CRC has already run over the blank chunk by now, so it goes back to 0 here and the
        // next segment starts afresh.
        if (blank) {
            open = false;
            crc = 0;
        } else if (!open) {
            const uint32_t first = uint32_t(offset / 512);
            rec.files.push_back(Segment(first, uint32_t(l / 512), feature(first), crc, f.partition));
            open = true;
        } else {
            // A data chunk right after another one lengthens the open segment, and the running CRC
            // replaces the stored one. The feature stays that of the segment's start.
            rec.files.back().word2 += uint32_t(l / 512);
            Put16(rec.files.back().bytes, crc);
        }
        offset += l;
    }
    rec.word3 = sum;
    rec.fileCount = uint32_t(rec.files.size());
    for (const eMMCImgFileEntry& e : rec.files) rec.word4 += e.word2;
    return rec;
}

std::vector<uint8_t> ChipSection()
{
    CSerial s;
    for (const char* t : {"KLMAG1JETD-B041", "eMMC", "FBGA153", "Samsung", "ADP-8X-BGA153-eMMC"})
        s.SerialInBuff(uint32_t(std::strlen(t) + 1), t);
    s << uint32_t(3) << uint32_t(0x540101) << uint32_t(0x2301);
    return Bytes(s);
}
} // namespace

DemoImageSpec DemoImage() { return DemoImage(DemoCardFiles()); }

DemoImageSpec DemoImage(const std::vector<DemoCardFile>& files)
{
    DemoImageSpec spec;
    for (int i = 0; i < 32; ++i) spec.rpmbKey[i] = uint8_t(0xA0 + i);
    spec.chip = ChipSection();
    uint32_t sums[8] = {};
    bool used[8] = {};
    for (const DemoCardFile& f : files) {
        spec.partitions.push_back(Analyse(f));
        // The check table has eight rows. A file with a higher partition index still gets its
        // record but is left out of the sums.
        if (f.partition < 8) {
            used[f.partition] = true;
            sums[f.partition] += spec.partitions.back().word3;
        }
    }
    for (uint32_t i = 0; i < 8; ++i) {
        // A row is 7 bytes: index, used flag, a byte left as it is and the sum from byte 3. Unused
        // partitions get a row too, with flag and sum 0. Eight rows fill the 56 bytes.
        uint8_t* row = spec.verify.data() + 7 * i;
        row[0] = uint8_t(i);
        row[1] = used[i] ? 1 : 0;
        Put32(row + 3, sums[i]);
    }
    // The card as it was made: 14910 MiB of USER and 4 MiB boot partitions,
    // as the chip's buffers name them, erased to 0x00; its ExtCSD with the
    // boot partitions enabled and the boot bus set, which the make
    // configuration (sections 3 and 7) configured.
    eMMCExtCSDConfig& x = spec.base.extCSD;
    x.bytes[eMMCExtCSDConfig::BOOT_SIZE_MULT] = 32;
    x.bytes[eMMCExtCSDConfig::HC_ERASE_GRP_SIZE] = 1;
    x.bytes[eMMCExtCSDConfig::HC_WP_GRP_SIZE] = 16;
    x.bytes[eMMCExtCSDConfig::PARTITION_CONFIG] = 0x48;
    x.bytes[eMMCExtCSDConfig::BOOT_BUS_CONDITIONS] = 0x02;
    Put32(spec.base.tail + 4, 14910);    // card information byte 247: USER MiB
    Put32(spec.base.tail + 16, 32);      // 259, 263: BOOT1, BOOT2 in 128 KiB
    Put32(spec.base.tail + 20, 32);
    spec.extCSD.bytes[eMMCExtCSDConfig::PARTITION_CONFIG] = 0x48;
    spec.extCSD.bytes[eMMCExtCSDConfig::BOOT_BUS_CONDITIONS] = 0x02;
    // Indexed by ExtCSD register number: 179 is PARTITION_CONFIG and 177 is BOOT_BUS_CONDITIONS,
    // the two set just above.
    spec.configured[179] = 1;
    spec.configured[177] = 1;
    return spec;
}

std::vector<ImgSection> ImageSections(const DemoImageSpec& spec)
{
    std::vector<ImgSection> s(9);
    for (uint16_t i = 0; i < 9; ++i) s[i].type = uint16_t(i + 1);
    s[0].data = spec.chip;
    // Section 2: every segment with its absolute first card block.
    CSerial segments;
    uint32_t total = 0;
    for (const eMMCImgPartition& p : spec.partitions) total += uint32_t(p.files.size());
    segments << total;
    for (const eMMCImgPartition& p : spec.partitions)
        for (const eMMCImgFileEntry& f : p.files) {
            // The load address must be a multiple of 512, as the division drops any rest. The
            // second segment of system.img is block 4096 of the file and goes to card block 4096 +
            // 4096 = 8192.
            segments << uint32_t(p.baseAddress / 512 + f.block) << f.word2 << f.half1 << f.half2;
            segments.SerialInBuff(16, f.bytes);
        }
    s[1].data = Bytes(segments);
    s[2].data.assign(spec.extCSD.bytes, spec.extCSD.bytes + eMMCExtCSDConfig::kSize);
    // Section 4: a byte 1, the flags, the scrambled key.
    uint8_t keySection[1 + 4 + 32] = {1};
    Put32(keySection + 1, spec.flags);
    // The result depends on the seed, so BuildImage must be given the same one for the header.
    // WriteDemoCard passes spec.seed to both.
    CImgFile::DescrambleKey(spec.seed, spec.rpmbKey, keySection + 5);
    s[3].data.assign(keySection, keySection + sizeof keySection);
    // Section 5: the file records.
    CSerial list;
    list << uint32_t(spec.partitions.size());
    for (const eMMCImgPartition& p : spec.partitions) {
        list.SerialInBuff(uint32_t(p.name.GetLength() + 1), p.name.GetString());
        // The count is taken from the segment list itself and not from fileCount, so it stays
        // right when a test adds or removes segments. The block total word4 is written as stored.
        list << p.index << p.word << p.baseAddress << p.value1 << p.value2 << p.word3 << uint32_t(p.files.size())
             << p.word4;
        for (const eMMCImgFileEntry& f : p.files) {
            list << f.block << f.word2 << f.half1 << f.half2;
            list.SerialInBuff(16, f.bytes);
        }
    }
    s[4].data = Bytes(list);
    s[5].data.assign(spec.base.head, spec.base.head + 32);
    s[5].data.insert(s[5].data.end(), spec.base.extCSD.bytes, spec.base.extCSD.bytes + eMMCExtCSDConfig::kSize);
    s[5].data.insert(s[5].data.end(), spec.base.tail, spec.base.tail + 48);
    s[6].data.assign(spec.extCSD.bytes, spec.extCSD.bytes + eMMCExtCSDConfig::kSize);
    s[6].data.insert(s[6].data.end(), spec.configured, spec.configured + 512);
    s[7].data = Text("{\"Format\":\"Bin\"}");
    s[8].data = spec.verify;
    return s;
}

std::vector<uint8_t> BuildImage(const std::vector<ImgSection>& sections, const uint8_t seed[8], uint8_t version)
{
    const uint32_t count = uint32_t(sections.size());
    uint8_t head[32] = {};
    std::memcpy(head, "MIF", 4);
    Put32(head + 4, count);
    Put16(head + 8, 0x3130);
    std::memcpy(head + 10, seed, 8);
    head[18] = version;
    for (int i = 19; i < 30; ++i) head[i] = uint8_t(i * 13);
    Put16(head + 30, Crc16Update(0, head, 30));
    std::vector<uint8_t> out(head, head + 32);
    std::vector<uint8_t> data;
    // Data start behind the header and the whole table, at 32 + 16 x 9 = 176 for nine sections.
    // Entries and data are collected apart because every entry has to precede the first data byte.
    uint32_t offset = 32 + 16 * count;
    for (const ImgSection& s : sections) {
        const uint32_t rounded = (uint32_t(s.data.size()) + 15) & ~15u;
        uint8_t e[16] = {};
        Put16(e, s.type);
        Put32(e + 2, offset);
        Put32(e + 6, rounded);
        Put32(e + 10, uint32_t(s.data.size()));
        // The CRC covers the data without the padding, which is why the entry holds the true
        // length next to the rounded one.
        Put16(e + 14, Crc16Update(0, s.data.data(), uint32_t(s.data.size())));
        out.insert(out.end(), e, e + 16);
        data.insert(data.end(), s.data.begin(), s.data.end());
        data.resize(data.size() + (rounded - s.data.size()), 0);
        offset += rounded;
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string WriteDemoCard(const std::string& folder, std::string& error)
{
    auto write = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Buffered bytes may reach the disk only on closing, so a failing fclose counts as a
        // failed write. The file is closed after a short write too.
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) error = path + ": cannot be written";
        return ok;
    };
    const std::vector<DemoCardFile> files = DemoCardFiles();
    for (const DemoCardFile& f : files)
        if (!write(folder + "/" + f.name, f.bytes)) return std::string();
    // The image is made from the same vector that was just written, so its CRCs and sums fit the
    // files in the folder. If a write fails, the files written before it stay there.
    const DemoImageSpec spec = DemoImage(files);
    const std::string path = folder + "/demo.emimg";
    return write(path, BuildImage(ImageSections(spec), spec.seed)) ? path : std::string();
}
