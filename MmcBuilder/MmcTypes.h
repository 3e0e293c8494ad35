// The builder's records: a file record per input file (or per partition of
// an image package, or per filler range of a whole-partition make), its
// segments of data blocks, and the per-partition sum table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mmc {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kPartitions = 8;
constexpr uint32_t PART_USER = 0, PART_BOOT1 = 1, PART_BOOT2 = 2, PART_RPMB = 3, PART_GPP1 = 4, PART_EXTCSD = 8,
                   PART_ENHANCED = 9, PART_UNDEFINED = 4096;
// The path of a filler record, which has no file behind it.
inline constexpr const char* kEmptyFile = "EmptyFile";

// Name of a partition index in log lines.
const char* PartitionName(uint32_t index);
// Index of a job's partition name (exact case); every other name is USER.
uint32_t PartitionFromJobName(const std::string& name);

inline uint64_t AlignUp512(uint64_t v) { return (v + kBlock - 1) / kBlock * kBlock; }
inline uint64_t BlocksOf(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

// A run of 512-byte blocks that carries data.
struct VFile {
    uint32_t firstBlock = 0;   // in the file (package: on the card, within the partition)
    uint32_t blockCount = 0;
    uint16_t feature = 0;      // CRC-16 of the segment's first 1024 bytes
    uint16_t flag = 0;         // 1: feature and CRC are valid
    uint16_t crc = 0;
    uint64_t fileBlockPos = 0; // block in the package data file
    uint8_t partition = 0;
};

struct MakeFileRecord {
    std::string path;
    uint32_t partition = 0;
    uint32_t flag = 1;
    uint64_t loadAddr = 0;
    uint64_t size = 0;
    uint64_t endAddr = 0;      // load address + size, aligned up to 512
    uint32_t checksum = 0;
    uint32_t segCount = 0;
    uint32_t totalBlocks = 0;
    std::vector<VFile> segs;
    bool hasMd5 = false;
    uint8_t md5[16] = {};
};

struct PartitionSumRow {
    uint8_t index = 0;
    uint8_t used = 0;
    uint32_t sum = 0;
};

// Checksum kinds: 1 byte sum, 2 MD5, any other CRC-32.
const char* ChecksumKindName(int kind);

} // namespace mmc
