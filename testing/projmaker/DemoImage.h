// eMMC image files (".emimg") as the image builder writes them: a 32-byte
// header, a table of nine sections and their data, each section with its
// CRC-16/XMODEM. The demo image is that of the demo card made from two
// files (separated files, data segments only), so its records, CRCs and
// partition sums are those of the files; the eMMC demo project is made from
// it as a master-card run makes one. Tests take the sections of the demo
// image, change what their case needs and build the file again.
#pragma once

#include "project/eMMCImageTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct ImgSection {
    uint16_t type = 0;
    std::vector<uint8_t> data;
};

// One file of the demo card: its name as the image lists it (the folder of
// the image holds it), its partition, where it goes and its bytes.
struct DemoCardFile {
    std::string name;
    uint32_t partition = 0;
    uint64_t loadAddress = 0;   // bytes from the start of the partition
    std::vector<uint8_t> bytes;
};

// The demo card's erased content: 0x00, as the chip's buffers say.
constexpr uint8_t kDemoCardErased = 0x00;

// boot.bin (48 KiB) at the start of BOOT1, and system.img (2 MiB and
// 100000 bytes whose second MiB is erased, so two data segments) 2 MiB into
// USER.
std::vector<DemoCardFile> DemoCardFiles();

struct DemoImageSpec {
    uint8_t seed[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint8_t rpmbKey[32] = {};            // the key in clear; scrambled into section 4
    uint32_t flags = 0x1F7;
    std::vector<uint8_t> chip;           // section 1: chip texts and numbers
    eMMCImgPartitionList partitions;     // the file records with their segments
    eMMCBaseConfig base;                 // the card information
    eMMCExtCSDConfig extCSD;
    uint8_t configured[512] = {};
    std::vector<uint8_t> verify = std::vector<uint8_t>(56, 0);   // partition sums
};

// The image of the demo card, made from these files (default: the demo
// card's) by the builder's analysis: per file its 1 MiB chunks, data
// segments split where a chunk holds only the erased content, each with
// its CRC-16 and feature; the file's byte sum, summed per partition.
DemoImageSpec DemoImage();
DemoImageSpec DemoImage(const std::vector<DemoCardFile>& files);
// The image's nine sections for these card values, types 1 to 9 in order:
// the chip, the segment list with absolute card blocks, the ExtCSD
// settings, the key block (byte 1, flags, scrambled key), the file records,
// the card information, the make configuration (ExtCSD settings and the
// registers configured), the file format as JSON and the partition sums.
std::vector<ImgSection> ImageSections(const DemoImageSpec& spec);
// The file: header (magic, count, 0x3130, seed, version, CRC), table, data.
std::vector<uint8_t> BuildImage(const std::vector<ImgSection>& sections, const uint8_t seed[8], uint8_t version = 2);
// Writes the demo card's files and its image "demo.emimg" into the folder;
// the image's path, or empty with the reason.
std::string WriteDemoCard(const std::string& folder, std::string& error);
