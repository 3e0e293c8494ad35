// The records of an eMMC image file (".emimg") as the program keeps them:
// the card's base configuration, the make configuration the master-card
// maker fills, and the image's partitions with their file entries.
#pragma once

#include "CeMMCOption.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

// 291 bytes: a 32-byte head, the ExtCSD configuration, a 48-byte tail.
struct eMMCBaseConfig {
    static constexpr uint32_t kSize = 291;
    static constexpr uint32_t kExtCSDOffset = 32;
    uint8_t head[32] = {};
    eMMCExtCSDConfig extCSD;
    uint8_t tail[48] = {};
};

struct eMMCMakeConfig {
    static constexpr uint32_t kRegisters = 512;
    static constexpr uint32_t FLAG_CONFIGURED = 0x100;
    uint32_t mode = 0;
    uint32_t flags = 0x1F7;
    eMMCExtCSDConfig extCSD;
    uint8_t configured[kRegisters] = {};   // 1: the ExtCSD register was set by configuration
    uint8_t rpmbKey[32] = {};
    eMMCDriverParam driverParam;
};

// One file entry of a partition (28 bytes in the file).
struct eMMCImgFileEntry {
    static constexpr uint32_t kSize = 28;
    uint32_t block = 0;         // 512-byte block inside the partition
    uint32_t word2 = 0;
    uint16_t half1 = 0;
    uint16_t half2 = 0;
    uint8_t bytes[16] = {};
};

struct eMMCImgPartition {
    CString name;
    uint32_t index = 0;         // 0-7 as in the eMMC options
    uint32_t word = 0;
    uint64_t baseAddress = 0;   // byte address of the partition on the card
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    uint32_t word3 = 0;
    uint32_t fileCount = 0;
    uint32_t word4 = 0;
    std::vector<eMMCImgFileEntry> files;
};

using eMMCImgPartitionList = std::vector<eMMCImgPartition>;
