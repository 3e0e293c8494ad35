// The tagged container of chip configuration files (".cfg", magic "QJCG")
// and chip option files (".opt", magic "QJOP"): a 64-byte header, a
// directory of 32-byte slots reserved at creation, and the blocks, each
// padded with zeros to a multiple of 16 bytes and protected by a CRC-32.
// Integers are little-endian.
//
//   header: "magic"(4) version=1(u8) 0(u8) slots(u8) zero(53) sum(u32 at 60:
//           wrap-around sum of the fifteen u32 words before it)
//   slot:   type(u8) 0(3) tag(16, zero-terminated) offset(u32) length(u32) crc(u32)
//
// The two file kinds differ only in their magic and in the names of their
// five block types, given by a CfgFormat.
//
// A file is written beside its target under a temporary name and renamed
// over the target only once its directory is written, so a save that fails
// or is abandoned leaves the old file as it was. Reads check every block's
// offset and length against the file's size before taking memory for it.
#pragma once

#include "CByteBuffer.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <cstdio>
#include <vector>

struct CfgFormat {
    char magic[4];
    const char* tags[5];   // names of the block types 1 to 5
};

// Configuration files of DrvShared.
inline constexpr CfgFormat kCfgFormatConfig{{'Q', 'J', 'C', 'G'}, {"ChipInfo", "Config", "Buffer", "XML", "DLL"}};
// Option files of OptionPane.
inline constexpr CfgFormat kCfgFormatOption{{'Q', 'J', 'O', 'P'},
                                            {"ChipInfo", "Option", "DrvVoltage", "DrvTime", "ChecksumDLL"}};

#pragma pack(push, 1)
struct CfgHeader {
    char magic[4];
    uint8_t version;
    uint8_t reserved0;
    uint8_t slots;
    uint8_t reserved[53];
    uint32_t sum;
};
struct CfgEntry {
    uint8_t type;
    uint8_t reserved[3];
    char tag[16];
    uint32_t offset;
    uint32_t length;
    uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(CfgHeader) == 64 && sizeof(CfgEntry) == 32);

class CCfgFile {
public:
    explicit CCfgFile(const CfgFormat& format) : m_format(format) {}
    ~CCfgFile();
    CCfgFile(const CCfgFile&) = delete;
    CCfgFile& operator=(const CCfgFile&) = delete;

    // Writing: Create, AddBlock / AddBlockFromFile, WriteDirectory (which
    // puts the file in place). Results: rcode::cfgfile.
    int Create(const CString& path, int slots);
    int GetBlockTag(char* buffer, int type) const;
    int AddBlock(int type, const void* data, uint32_t length);
    int AddBlockFromFile(int type, const CString& path);
    int WriteDirectory();

    // Reading: Load, then FindBlock and ReadBlock / ExtractBlock.
    int Load(const CString& path);
    int FindBlock(int type, CfgEntry* entry) const;
    int ReadBlock(const CfgEntry* entry, CByteBuffer& buffer);
    // Copies a block out to a new file, put in place only when its CRC matches.
    int ExtractBlock(const CfgEntry* entry, const CString& path);

    // Closes the file; a file being written that has no directory yet is
    // dropped and the target keeps what it held.
    void Close();

    const std::vector<CfgEntry>& Entries() const { return m_entries; }
    const CfgHeader& Header() const { return m_header; }
    static uint32_t HeaderSum(const CfgHeader& header);

private:
    bool WriteAll(const void* data, size_t length);
    int WritePadding(uint32_t length);

    const CfgFormat& m_format;
    std::vector<CfgEntry> m_entries;
    CfgHeader m_header{};
    std::FILE* m_file = nullptr;
    bool m_writing = false;
    uint64_t m_fileSize = 0;      // size of the file being read
    uint64_t m_writeEnd = 0;      // end of the file being written
    std::string m_target;         // the path a file being written goes to
    std::string m_temp;           // where it is written until then
};
