#include "DemoImage.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/LeBytes.h"
#include "project/CImgFile.h"

#include <cstring>

namespace {
std::vector<uint8_t> Bytes(const CSerial& s)
{
    const uint8_t* p = s.GetData();
    return p ? std::vector<uint8_t>(p, p + s.GetLength()) : std::vector<uint8_t>();
}

std::vector<uint8_t> Text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); }
} // namespace

DemoImageSpec DemoImage()
{
    DemoImageSpec spec;
    for (int i = 0; i < 32; ++i) spec.rpmbKey[i] = uint8_t(0xA0 + i);
    eMMCImgPartition user;
    user.name = "USER";
    user.index = 0;
    user.baseAddress = 0x200000;
    eMMCImgFileEntry f;
    f.block = 3;
    f.word2 = 0x1234;
    f.half1 = 7;
    f.bytes[0] = 0xEE;
    user.files.push_back(f);
    f.block = 0x100;
    f.word2 = 0x99;
    user.files.push_back(f);
    eMMCImgPartition boot;
    boot.name = "BOOT1";
    boot.index = 1;
    boot.baseAddress = 0;
    f.block = 0;
    boot.files.push_back(f);
    spec.partitions = {user, boot};
    spec.base.head[0] = 0x42;
    spec.base.extCSD.bytes[eMMCExtCSDConfig::PARTITION_CONFIG] = 0x48;
    spec.extCSD.bytes[eMMCExtCSDConfig::BOOT_BUS_CONDITIONS] = 0x02;
    spec.configured[177] = 1;
    return spec;
}

std::vector<ImgSection> ImageSections(const DemoImageSpec& spec)
{
    std::vector<ImgSection> s(9);
    for (uint16_t i = 0; i < 9; ++i) s[i].type = uint16_t(i + 1);
    s[0].data = Text("MmcBuilder");
    s[1].data = {1, 2, 3, 4};
    s[2].data.assign(spec.extCSD.bytes, spec.extCSD.bytes + eMMCExtCSDConfig::kSize);
    // Section 4: a byte 1, the flags, the scrambled key.
    uint8_t keySection[1 + 4 + 32] = {1};
    Put32(keySection + 1, spec.flags);
    CImgFile::DescrambleKey(spec.seed, spec.rpmbKey, keySection + 5);
    s[3].data.assign(keySection, keySection + sizeof keySection);
    // Section 5: the partition list.
    CSerial list;
    list << uint32_t(spec.partitions.size());
    for (const eMMCImgPartition& p : spec.partitions) {
        list.SerialInBuff(uint32_t(p.name.GetLength() + 1), p.name.GetString());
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
    uint32_t offset = 32 + 16 * count;
    for (const ImgSection& s : sections) {
        const uint32_t rounded = (uint32_t(s.data.size()) + 15) & ~15u;
        uint8_t e[16] = {};
        Put16(e, s.type);
        Put32(e + 2, offset);
        Put32(e + 6, rounded);
        Put32(e + 10, uint32_t(s.data.size()));
        Put16(e + 14, Crc16Update(0, s.data.data(), uint32_t(s.data.size())));
        out.insert(out.end(), e, e + 16);
        data.insert(data.end(), s.data.begin(), s.data.end());
        data.resize(data.size() + (rounded - s.data.size()), 0);
        offset += rounded;
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
