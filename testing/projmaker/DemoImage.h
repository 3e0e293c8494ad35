// eMMC image files (".emimg") as the image builder writes them: a 32-byte
// header, a table of nine sections and their data, each section with its
// CRC-16/XMODEM. Tests take the sections of the demo image, change what
// their case needs and build the file again.
#pragma once

#include "project/eMMCImageTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct ImgSection {
    uint16_t type = 0;
    std::vector<uint8_t> data;
};

struct DemoImageSpec {
    uint8_t seed[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint8_t rpmbKey[32] = {};            // the key in clear; scrambled into section 4
    uint32_t flags = 0x1F7;
    eMMCImgPartitionList partitions;
    eMMCBaseConfig base;
    eMMCExtCSDConfig extCSD;
    uint8_t configured[512] = {};
    std::vector<uint8_t> verify = std::vector<uint8_t>(56, 0x5A);
};

// The demo card: a user partition at 0x200000 with two files and a boot
// partition with one; a key of 0xA0.. and a few ExtCSD settings.
DemoImageSpec DemoImage();
// The image's nine sections for these card values, types 1 to 9 in order:
// the builder's name, the bytes 1 2 3 4, the ExtCSD settings, the key
// block (byte 1, flags, scrambled key), the partition list, the base
// configuration, the make configuration (ExtCSD settings and the registers
// configured), the file format as JSON and the verify records.
std::vector<ImgSection> ImageSections(const DemoImageSpec& spec);
// The file: header (magic, count, 0x3130, seed, version, CRC), table, data.
std::vector<uint8_t> BuildImage(const std::vector<ImgSection>& sections, const uint8_t seed[8], uint8_t version = 2);
