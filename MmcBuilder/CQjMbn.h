// Reader of QJMBN image containers: for each data file, its name, size,
// checksum, partition, load address and the 512-byte block runs that carry
// data, each with its CRC-16.
//
// Layout (little-endian): a 16-byte header ("QJBN", signed entry count), a
// table of 16-byte entries (record offset, expected byte sum), and per entry
// a 304-byte file record followed by its 16-byte segment entries. Every
// count and offset is checked against the file's size before anything is
// allocated, and the segments of all records together cannot outnumber the
// 16-byte slots the file holds.
#pragma once

#include "MmcTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct tQjMbnSegment {
    uint32_t firstBlock = 0;
    uint32_t blockCount = 0;
    uint16_t crc = 0;
    uint16_t feature = 0;
};

struct tQjMbnFileInfo {
    static constexpr uint32_t kSize = 304;
    std::string name;
    uint64_t size = 0;
    uint32_t checksum = 0;
    uint8_t md5[16] = {};
    uint8_t kind = 0;
    uint8_t partition = 0;
    uint64_t loadAddr = 0;
    std::vector<tQjMbnSegment> segs;
};

class CQjMbn {
public:
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kSegmentSize = 16;

    // 0 with the records filled; -1 with Error() set and no records.
    int Load(const std::string& path);
    // The same over bytes in memory.
    int Load(const uint8_t* data, uint64_t size);

    const std::vector<tQjMbnFileInfo>& Records() const { return m_records; }
    const std::string& Error() const { return m_error; }

private:
    // Reads [offset, offset + length) of the source; false when short.
    struct Source;
    int LoadFrom(Source& src);

    std::vector<tQjMbnFileInfo> m_records;
    std::string m_error;
};

// The name part of a job path: after the last backslash when the text holds
// a backslash and a dot, else after the last slash when it holds a slash and
// a dot, else the whole text.
std::string QjMbnFileName(const std::string& path);
