/*
 * Reads an eMMC image from a file or from memory with one parser. Both ReadImage overloads wrap
 * their source in a ReadAt callback and call ReadWith, which checks the header, loads the section
 * table and sorts each section into its output by type. Partition sections go on to
 * ReadPartitionList. BuildFileRecords then flattens such a partition list into one stream of file
 * records.
 */
#include "CImgFile.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/ReturnCodes.h"
#include "common/platform/LeBytes.h"

#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

using ReadAt = std::function<bool(uint64_t offset, uint8_t* data, uint32_t length)>;

// A decoded table entry, filled field by field. It can't be laid over the file's 16 bytes, because
// the first u32 there starts at byte 2, where the compiler would put padding.
struct Section {
    uint16_t type;
    uint32_t offset;
    uint32_t rounded;
    uint32_t length;
    uint16_t crc;
};

int ReadWith(const ReadAt& read, uint64_t fileLength, uint8_t header[CImgFile::kHeaderSize], eMMCBaseConfig& base,
             eMMCMakeConfig& make, eMMCImgPartitionList& partitions, CSerial& verify)
{
    using namespace rcode::emimg;
    if (!read(0, header, CImgFile::kHeaderSize)) return kShort;
    if (std::memcmp(header, "MIF\0", 4) != 0) return kBadMagic;
    // The CRC covers bytes 0 to 29; bytes 30 and 31 hold the CRC itself.
    if (Crc16Update(0, header, 30) != Get16(header + 30)) return kBadCrc;
    if (header[18] != 2) return kBadVersion;
    const uint32_t count = Get32(header + 4);
    // This limit keeps the read below inside the fixed table of 9 * 16 = 144 bytes.
    if (count > CImgFile::kMaxSections) return kShort;
    uint8_t table[CImgFile::kMaxSections * CImgFile::kEntrySize];
    if (count && !read(CImgFile::kHeaderSize, table, count * CImgFile::kEntrySize)) return kShort;

    bool haveVerify = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = table + i * CImgFile::kEntrySize;
        const Section s{Get16(e), Get32(e + 2), Get32(e + 6), Get32(e + 10), Get16(e + 14)};
        // Entries of type 0 are passed over before their offset, length or CRC is looked at.
        if (s.type == 0) continue;
        // The sum is made in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (uint64_t(s.offset) + s.length > fileLength) return kShort;
        std::vector<uint8_t> data;
        try {
            data.resize(s.length);
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        if (s.length && !read(s.offset, data.data(), s.length)) return kShort;
        if (Crc16Update(0, data.data(), s.length) != s.crc) return kBadCrc;
        switch (s.type) {
        case 4: {
            // The flags start at byte 1 and the 32 key bytes at byte 5, so at least 37 bytes are
            // needed.
            if (s.length < 1 + 4 + 32) return kShort;
            make.flags = Get32(data.data() + 1);
            // The seed is the eight header bytes from offset 10, already covered by the header's
            // CRC.
            CImgFile::DescrambleKey(header + 10, data.data() + 5, make.rpmbKey);
            break;
        }
        case 5: {
            CSerial stream;
            stream.SerialInBuff(s.length, data.data());
            const int rc = CImgFile::ReadPartitionList(stream, partitions);
            if (rc != 0) return rc;
            break;
        }
        case 6:
            if (s.length != eMMCBaseConfig::kSize) return kShort;
            // The stored block is split into head, ExtCSD and tail, each copied from its own
            // offset, which is why the length must match exactly.
            std::memcpy(base.head, data.data(), sizeof base.head);
            std::memcpy(base.extCSD.bytes, data.data() + eMMCBaseConfig::kExtCSDOffset, eMMCExtCSDConfig::kSize);
            std::memcpy(base.tail, data.data() + eMMCBaseConfig::kExtCSDOffset + eMMCExtCSDConfig::kSize,
                        sizeof base.tail);
            break;
        case 7:
            // Unlike type 6, a longer section is accepted and its extra bytes are ignored.
            if (s.length < CImgFile::kSection7Size) return kShort;
            std::memcpy(make.extCSD.bytes, data.data(), eMMCExtCSDConfig::kSize);
            std::memcpy(make.configured, data.data() + eMMCExtCSDConfig::kSize, eMMCMakeConfig::kRegisters);
            break;
        case 9:
            verify.SerialInBuff(s.length, data.data());
            haveVerify = true;
            break;
        // Sections of other types are ignored, but they have passed the bounds and CRC checks, so
        // a damaged one still fails the image.
        default:
            break;
        }
    }
    // Without its verify records a project from the image could not check
    // the card it programs.
    return haveVerify ? rcode::kOk : kShort;
}

} // namespace

bool CImgFile::Open(const CString& path) { return m_file.Open(path, CBinFile::modeRead); }

int CImgFile::ReadImage(eMMCBaseConfig& base, eMMCMakeConfig& make, eMMCImgPartitionList& partitions, CSerial& verify)
{
    if (!m_file.IsOpen()) return rcode::emimg::kShort;
    const uint64_t length = m_file.GetLength();
    ReadAt read = [this](uint64_t offset, uint8_t* data, uint32_t n) {
        return m_file.Seek(offset) && m_file.Read(data, n) == n;
    };
    // Reading into m_header is what lets Header show this file's header afterwards; the overload
    // for memory uses a local array instead.
    return ReadWith(read, length, m_header, base, make, partitions, verify);
}

int CImgFile::ReadImage(const uint8_t* data, size_t length, eMMCBaseConfig& base, eMMCMakeConfig& make,
                        eMMCImgPartitionList& partitions, CSerial& verify)
{
    ReadAt read = [data, length](uint64_t offset, uint8_t* out, uint32_t n) {
        // The offset is tested first, so length - offset can't go below zero, and no sum is formed
        // that could wrap.
        if (offset > length || n > length - offset) return false;
        std::memcpy(out, data + offset, n);
        return true;
    };
    uint8_t header[kHeaderSize];
    return ReadWith(read, length, header, base, make, partitions, verify);
}

void CImgFile::DescrambleKey(const uint8_t seed[8], const uint8_t in[32], uint8_t out[32])
{
    // The eight seed bytes repeat four times over the key. Seed 0x0F inverts to 0xF0, which turns
    // an input of 0xAA into 0x5A.
    for (int i = 0; i < 32; ++i) out[i] = uint8_t(in[i] ^ uint8_t(~seed[i % 8]));
}

int CImgFile::ReadPartitionList(CSerial& section, eMMCImgPartitionList& partitions)
{
    try {
        uint32_t count = 0;
        section >> count;
        for (uint32_t i = 0; i < count; ++i) {
            eMMCImgPartition p;
            const uint8_t* at = section.GetData();
            // The search for the name's end is limited to the bytes left in the section, so an
            // unterminated name gives kShort.
            const void* zero = at ? std::memchr(at, 0, section.GetLength()) : nullptr;
            if (!zero) return rcode::emimg::kShort;
            const uint32_t nameLength = uint32_t(static_cast<const uint8_t*>(zero) - at);
            p.name = CString(reinterpret_cast<const char*>(at), int(nameLength));
            // Removes the name together with its terminator, so that the reads below start at the
            // index.
            section.DeleteBuffer(nameLength + 1);
            section >> p.index >> p.word >> p.baseAddress >> p.value1 >> p.value2 >> p.word3 >> p.fileCount >> p.word4;
            // The entries must be there before any room is made for them.
            if (uint64_t(p.fileCount) * eMMCImgFileEntry::kSize > section.GetLength()) return rcode::emimg::kShort;
            p.files.resize(p.fileCount);
            for (eMMCImgFileEntry& f : p.files) {
                section >> f.block >> f.word2 >> f.half1 >> f.half2;
                section.SerialOutBuff(sizeof f.bytes, f.bytes);
            }
            // A partition is added only when all its files were read; those added earlier stay in
            // the list if a later one fails.
            partitions.push_back(std::move(p));
        }
    } catch (const CQJException&) {
        return rcode::emimg::kShort;
    } catch (const std::bad_alloc&) {
        return rcode::emimg::kNoMemory;
    }
    return rcode::kOk;
}

void ClearPartitionList(eMMCImgPartitionList& partitions) { partitions.clear(); }

int BuildFileRecords(const eMMCImgPartitionList& partitions, CSerial& out)
{
    uint32_t count = 0;
    // The count stands in front of the records, so it takes a pass of its own. It uses
    // files.size(), as the loop below does, and not the stored fileCount.
    for (const eMMCImgPartition& p : partitions) count += uint32_t(p.files.size());
    out << count;
    for (const eMMCImgPartition& p : partitions) {
        for (const eMMCImgFileEntry& f : p.files) {
            // The base address is in bytes and the shift turns it into 512-byte sectors: 0x100000
            // gives 0x800, and block 0x10 then starts at 0x810.
            const uint32_t first = uint32_t(int64_t(p.baseAddress) >> 9) + f.block;
            uint8_t bytes[16];
            std::memcpy(bytes, f.bytes, 16);
            // The last of the 16 bytes carries the low 8 bits of the partition index. Working on a
            // copy leaves the entry in the list unchanged.
            bytes[15] = uint8_t(p.index);
            out << first << f.word2 << f.half1 << f.half2;
            out.SerialInBuff(16, bytes);
        }
    }
    return 1;
}
