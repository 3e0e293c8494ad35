// The project file container: a 96-byte header, a directory of 32-byte
// entries and the tagged payloads they point at. Projects and templates use
// the same container with different magics; all integers are little-endian.
//
// The records are kept as plain fields and turned into their exact byte
// layout by Encode/Decode, so nothing depends on the compiler's packing (the
// entry's CRC sits unaligned at byte 11).
#pragma once

#include "common/platform/CString.h"

#include <cstddef>
#include <cstdint>

namespace projfmt {
constexpr size_t kHeaderSize = 96;
constexpr size_t kEntrySize = 32;
constexpr size_t kEntryNameSize = 11;
constexpr uint32_t kReservedEntries = 25;   // what every builder of this system reserves
constexpr uint32_t kFormatWord = 0x110;
constexpr uint8_t kMagicProject[4] = {0x50, 0x52, 0x4A, 0x19};   // "PRJ" 0x19
constexpr uint8_t kMagicTemplate[4] = {0x54, 0x50, 0x4C, 0x19};  // "TPL" 0x19
constexpr size_t kPasswordLength = 6;
constexpr uint32_t kPayloadAlign = 16;
// The version every directory entry this system writes carries. Readers do
// not look at it: files with other values load as before.
constexpr uint16_t kEntryVersion = 1;

// Zero bytes that follow a payload of this length.
constexpr uint32_t PaddingFor(uint64_t length)
{
    return length % kPayloadAlign ? uint32_t(kPayloadAlign - length % kPayloadAlign) : 0;
}
} // namespace projfmt

// Tag ids of the directory.
enum : uint8_t {
    PROJ_TAG_CHIPDATA = 9,
    PROJ_TAG_ALOGFILE = 16,
    PROJ_TAG_FPGAFILE = 17,
    PROJ_TAG_APPFILE = 18,
    PROJ_TAG_BUFF = 21,
    PROJ_TAG_BUFFINFO = 22,
    PROJ_TAG_OPTION = 23,
    PROJ_TAG_CONFIG = 24,
    PROJ_TAG_ALVBUFF = 25,
    PROJ_TAG_FPGAFILEG8 = 26,
    PROJ_TAG_SNCFG = 27,
    PROJ_TAG_DRVVOLTAGE = 28,
    PROJ_TAG_DRVTIME = 29,
    PROJ_TAG_SYSTEM = 30,
    PROJ_TAG_FACTORYMODE = 31,
    PROJ_TAG_EMMCOPTION = 32,
    PROJ_TAG_SECURE = 33,
    PROJ_TAG_PROJINFO = 34,
    PROJ_TAG_CHIPCFGTEXT = 35,
    PROJ_TAG_BUFFERMAP = 36,
    PROJ_TAG_BUFFPATCH = 37,
    PROJ_TAG_CHKPLUGIN = 38,
    PROJ_TAG_DRVEXTFILE = 39,
    PROJ_TAG_EXTCSD = 40,
    PROJ_TAG_REMAPXML = 41,
    PROJ_TAG_MULTIFILESINFO = 99,
    PROJ_TAG_FILEINFO = 100,
    PROJ_TAG_CREATEPARA = 101,
    PROJ_TAG_CHECKSUMEXT = 102,
    PROJ_TAG_NANDFILES = 104,
    PROJ_TAG_SNCINFO = 105,
    PROJ_TAG_DRVEXTTEXT = 106,
};

// The tag's name as the directory stores it; "UNKNOWN" for ids without one.
const char* GetProjTagName(uint8_t tagId);

struct ProjFileHeader {
    uint8_t magic[4] = {};
    int32_t tagCount = 0;          // reserved count while writing, used entries once finished
    uint32_t reserved8 = 0;
    char devType[16] = {};         // zero-terminated, at most 15 characters
    char bindTarget[16] = {};      // zero-terminated, at most 15 characters; empty: unbound
    uint32_t word44 = 0;
    uint32_t reserved48 = 0;
    uint8_t passwordDigest[32] = {};  // all zero: no password
    uint32_t formatWord = 0;
    uint32_t word88 = 0;
    uint32_t checksum = 0;

    void Encode(uint8_t out[projfmt::kHeaderSize]) const;
    static ProjFileHeader Decode(const uint8_t in[projfmt::kHeaderSize]);

    // The checksum over the 23 words at 0..88 of these fields as encoded.
    uint32_t ComputeChecksum() const;
    void UpdateChecksum() { checksum = ComputeChecksum(); }
    bool IsProject() const;
    bool IsTemplate() const;
    bool HasPassword() const;
    CString GetDevType() const;
    CString GetBindTarget() const;
};

// The checksum rule over a header's raw bytes: the bitwise NOT of the
// wrapping sum of the 23 little-endian words at 0, 4, ..., 88, rotated left
// by three bits. The word at 92 is where it is stored.
uint32_t ProjHeaderChecksum(const uint8_t header[projfmt::kHeaderSize]);

struct ProjTagEntry {
    uint32_t offset = 0;           // 0 marks an unused entry and ends the directory
    uint32_t length = 0;           // without padding
    uint16_t version = 0;
    uint8_t tagId = 0;
    uint32_t crc = 0;              // at byte 11, unaligned; 0 in BUFF means unchecked
    char name[projfmt::kEntryNameSize] = {};   // not terminated when 11 characters long
    uint8_t reserved[6] = {};      // bit 0 of byte 27 (reserved[1]): required tag

    void Encode(uint8_t out[projfmt::kEntrySize]) const;
    static ProjTagEntry Decode(const uint8_t in[projfmt::kEntrySize]);

    void SetName(const char* text);
    CString GetName() const;
    bool IsRequired() const { return (reserved[1] & 0x01) != 0; }
};
