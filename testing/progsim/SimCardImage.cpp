/*
 * Reads an eMMC image into card information and file records, then replays those records onto a
 * simulated card. Open loads the image's bytes and hands them to Read, which checks the header,
 * section table and section CRCs, fills the members and refuses segments the partitions cannot
 * hold. WriteTo relies on those checks, so it belongs after an Open or Read that returned true; a
 * failed one can leave members partly filled. The image carries no file data: WriteTo opens the
 * named files, and each segment's CRC-16 ties their content to the image.
 */
#include "SimCardImage.h"
#include "SimEmmcCard.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/LeBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace progsim {

namespace {
constexpr uint32_t kHeader = 32, kEntry = 16, kMaxSections = 9, kCardInfo = 291, kSegmentSize = 28;
// An image holds records, not data: a file far larger is no image.
constexpr long kMaxImageBytes = 64l << 20;
// Filler records of a whole-partition make have no file; the builder
// writes them with this byte.
constexpr const char* kFiller = "EmptyFile";
constexpr uint8_t kFillByte = 0;

// Blocks of a partition by the card information's sizes: USER in MiB,
// BOOT1 and BOOT2 in 128 KiB, GPP1 to GPP4 in 512 KiB; RPMB has none.
// Block numbers of the card are 32-bit.
uint64_t PartitionBlocks(const std::vector<uint8_t>& info, uint32_t partition)
{
    // RPMB, and an index above 7, keep zero blocks, so a segment with data there is refused by
    // Read.
    uint64_t blocks = 0;
    // Blocks are 512 bytes, so 1 MiB is 2048 of them, 128 KiB is 256 and 512 KiB is 1024. A BOOT1
    // field of 8 gives 2048 blocks, which is 1 MiB.
    if (partition == 0) blocks = uint64_t(Get32(info.data() + 247)) * 2048;
    else if (partition == 1 || partition == 2) blocks = uint64_t(Get32(info.data() + 259 + 4 * (partition - 1))) * 256;
    else if (partition >= 4 && partition <= 7) blocks = uint64_t(Get32(info.data() + 271 + 4 * (partition - 4))) * 1024;
    // The largest USER field times 2048 would pass 32 bits. The cap lets WriteTo narrow block
    // numbers to uint32_t without loss.
    return std::min<uint64_t>(blocks, 1ull << 32);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out, long limit, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = path + ": cannot be opened";
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // The limit is tested before the resize, so an oversized file costs no memory. An empty file
    // passes here and fails Read's header check.
    ok = ok && size >= 0 && size <= limit && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok && error) *error = path + ": cannot be read" + (size > limit ? " (too large)" : "");
    return ok;
}
} // namespace

bool SimCardImage::Open(const std::string& path, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes, kMaxImageBytes, error)) return false;
    // "img/a.emimg" gives the folder "img" and a bare name gives "."; "/a.emimg" gives an empty
    // folder, which still works because WriteTo adds the slash.
    const size_t slash = path.find_last_of('/');
    if (!Read(bytes.data(), bytes.size(), slash == std::string::npos ? "." : path.substr(0, slash), error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool SimCardImage::Read(const uint8_t* bytes, size_t size, const std::string& folder, std::string* error)
{
    m_folder = folder;
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Both are emptied first because records are appended below; a second Read would otherwise mix
    // two images.
    m_cardInfo.clear();
    m_records.clear();
    // The size test comes first, since the checks below read up to byte 31. Comparing four bytes
    // includes the zero after "MIF".
    if (size < kHeader || std::memcmp(bytes, "MIF", 4) != 0) return refuse("not an eMMC image");
    if (Get16(bytes + 30) != Crc16Update(0, bytes, 30)) return refuse("header CRC does not match");
    if (bytes[18] != 2) return refuse("format version " + std::to_string(bytes[18]) + ", not 2");
    const uint32_t count = Get32(bytes + 4);
    // The table must fit in the file before an entry is read: nine entries need 32 + 9 * 16 = 176
    // bytes.
    if (count > kMaxSections || kHeader + uint64_t(count) * kEntry > size)
        return refuse("section table of " + std::to_string(count) + " entries");
    bool listed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kHeader + kEntry * i;
        const uint16_t type = Get16(e);
        const uint64_t offset = Get32(e + 2), length = Get32(e + 10);
        if (type != 5 && type != 6) continue;
        // Subtracting after the first test avoids a sum: with 100 bytes, offset 90 and length 20,
        // 20 exceeds the 10 left and is refused.
        if (offset > size || length > size - offset)
            return refuse("section " + std::to_string(type) + " lies beyond the file");
        const uint8_t* data = bytes + offset;
        if (Crc16Update(0, data, uint32_t(length)) != Get16(e + 14))
            return refuse("section " + std::to_string(type) + " CRC does not match");
        // A later section 6 replaces an earlier one, while several sections 5 add up their
        // records. The exact length also covers the fixed offsets PartitionBlocks reads.
        if (type == 6) {
            if (length != kCardInfo) return refuse("card information of " + std::to_string(length) + " bytes");
            m_cardInfo.assign(data, data + length);
            continue;
        }
        listed = true;
        try {
            CSerial in(data, uint32_t(length));
            uint32_t records = 0;
            in >> records;
            for (uint32_t r = 0; r < records; ++r) {
                Record rec;
                CString path;
                // The flag, end, checksum and total are read only to move past them to the
                // segments; nothing checks their values.
                uint32_t flag = 0, checksum = 0, segments = 0, total = 0;
                uint64_t end = 0;
                in >> path >> rec.partition >> flag >> rec.loadAddress >> rec.size >> end >> checksum >> segments >>
                    total;
                rec.path = path.str();
                if (rec.partition > 7)
                    return refuse("file " + rec.path + " names partition " + std::to_string(rec.partition));
                if (rec.loadAddress % 512) return refuse("file " + rec.path + " is not loaded at a block");
                // Bounds the loop before it starts. The product is taken in 64 bits because a
                // large count times 28 would wrap in 32.
                if (uint64_t(segments) * kSegmentSize > in.GetLength())
                    return refuse("file " + rec.path + " has more segments than its section");
                for (uint32_t s = 0; s < segments; ++s) {
                    uint8_t seg[kSegmentSize];
                    in.SerialOutBuff(kSegmentSize, seg);
                    if (Get32(seg + 16) || Get32(seg + 20))
                        return refuse("file " + rec.path + " comes from an image package, which is not loaded");
                    rec.segments.push_back({Get32(seg), Get32(seg + 4), Get16(seg + 12)});
                }
                m_records.push_back(std::move(rec));
            }
        } catch (const CQJException&) {
            return refuse("file records end inside a field");
        }
    }
    // Tested after the loop because the sections may come in either order; the room check below
    // needs both.
    if (m_cardInfo.empty()) return refuse("no card information (section 6)");
    if (!listed) return refuse("no file records (section 5)");
    // Each segment is written block by block: one the card cannot hold is
    // refused before any memory is taken for it.
    for (const Record& rec : m_records) {
        // File block k lands at partition block base + k. With 2048 blocks of room and a load
        // address of 0x100000, base is 2048, so even one block is refused. The 64-bit base keeps
        // the sum from wrapping.
        const uint64_t room = PartitionBlocks(m_cardInfo, rec.partition), base = rec.loadAddress / 512;
        for (const Segment& s : rec.segments)
            if (base + s.firstBlock + s.blocks > room) {
                char text[160];
                std::snprintf(text, sizeof text, ": the segment at block 0x%X of %u blocks lies beyond partition %u "
                              "(%llu blocks)", s.firstBlock, s.blocks, rec.partition, (unsigned long long)room);
                return refuse("file " + rec.path + text);
            }
    }
    return true;
}

bool SimCardImage::WriteTo(SimEmmcCard& card, std::string* error) const
{
    // Closes the file on each return path; unique_ptr does not call it for the null pointer of a
    // filler record.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    card.SetCardInfo(m_cardInfo);
    const uint8_t erased = card.ErasedValue();
    constexpr uint32_t kPieceBlocks = 2048;
    std::vector<uint8_t> piece(size_t(kPieceBlocks) * 512);
    for (const Record& rec : m_records) {
        const bool filler = rec.path == kFiller;
        const std::string path = !rec.path.empty() && rec.path[0] == '/' ? rec.path : m_folder + "/" + rec.path;
        std::unique_ptr<std::FILE, Closer> f(filler ? nullptr : std::fopen(path.c_str(), "rb"));
        if (!filler && !f) {
            if (error) *error = path + ": cannot be opened";
            return false;
        }
        // A segment may end inside the file's last block, never past it.
        if (f) {
            const long size = std::fseek(f.get(), 0, SEEK_END) == 0 ? std::ftell(f.get()) : -1;
            if (size < 0) {
                if (error) *error = path + ": cannot be read";
                return false;
            }
            // Rounds up so a partly filled last block counts: 1000 bytes make 2 blocks.
            const uint64_t fileBlocks = (uint64_t(size) + 511) / 512;
            for (const Segment& s : rec.segments)
                if (uint64_t(s.firstBlock) + s.blocks > fileBlocks) {
                    char text[160];
                    std::snprintf(text, sizeof text, ": the segment at block 0x%X of %u blocks lies beyond the file "
                                  "(%ld bytes)", s.firstBlock, s.blocks, size);
                    if (error) *error = path + text;
                    return false;
                }
        }
        const uint32_t base = uint32_t(rec.loadAddress / 512);
        for (const Segment& s : rec.segments) {
            // Segments need not follow one another in the file, so each one seeks to its own
            // start.
            if (f && std::fseek(f.get(), long(uint64_t(s.firstBlock) * 512), SEEK_SET) != 0) {
                if (error) *error = path + ": cannot be read";
                return false;
            }
            uint16_t crc = 0;
            // A segment of 5000 blocks goes in pieces of 2048, 2048 and 904, with the CRC carried
            // from piece to piece.
            for (uint32_t done = 0; done < s.blocks;) {
                const uint32_t n = std::min(kPieceBlocks, s.blocks - done);
                const size_t bytes = size_t(n) * 512;
                // What the file does not fill is the card's erased content.
                std::memset(piece.data(), filler ? kFillByte : erased, bytes);
                // The comma operator drops fread's count on purpose: a short read at the end of
                // the file is allowed and leaves the fill bytes in place, and only a stream error
                // fails.
                if (f && (std::fread(piece.data(), 1, bytes, f.get()), std::ferror(f.get()))) {
                    if (error) *error = path + ": cannot be read";
                    return false;
                }
                // The fill bytes count too, so a segment past the file's end matches only if its
                // CRC was made over the same erased value.
                crc = Crc16Update(crc, piece.data(), uint32_t(bytes));
                card.WriteBlocks(rec.partition, base + s.firstBlock + done, n, piece.data());
                done += n;
            }
            if (crc != s.crc) {
                char text[160];
                std::snprintf(text, sizeof text, ": the segment at block 0x%X gives CRC-16 0x%04X, the image 0x%04X",
                              s.firstBlock, crc, s.crc);
                if (error) *error = path + text;
                return false;
            }
        }
    }
    return true;
}

} // namespace progsim
