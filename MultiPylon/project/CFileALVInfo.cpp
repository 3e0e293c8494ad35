/*
 * Builds the table of loaded address ranges inside a buffer region and parses such a table back.
 * AddRange keeps one pending range and extends it while the next one follows on directly;
 * otherwise WriteRecord stores the pending range and the new one takes its place. Flush stores the
 * last range, sums the records and writes the header. Reset must come before Attach, and Attach
 * before any record can be written.
 */
#include "CFileALVInfo.h"
#include "common/ReturnCodes.h"

#include <cstring>
#include <list>
#include <new>

namespace {
void PutU32(uint8_t* p, uint32_t v)
{
    // Shifting puts the low byte first whatever the host's byte order: 0x1234 becomes 34 12 00 00.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t GetU64(const uint8_t* p)
{
    return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32;
}
void PutRecord(uint8_t* p, const ALVRange& r)
{
    PutU32(p, uint32_t(r.address));
    PutU32(p + 4, uint32_t(r.address >> 32));
    PutU32(p + 8, r.length);
}
} // namespace

CFileALVInfo* CFileALVInfo::GetFromBuffer(IDataBuffer* buffer, int* failed)
{
    int dummy;
    if (!failed) failed = &dummy;
    *failed = 0;
    if (!buffer) return nullptr;
    std::list<BufferInfoExt> regions;
    if (buffer->GetBufferInfoList(&regions) != 0) {
        *failed = 1;
        return nullptr;
    }
    for (const BufferInfoExt& r : regions) {
        if (r.name != kRegionName) continue;
        auto* table = new (std::nothrow) CFileALVInfo();
        if (!table) {
            *failed = 1;
            return nullptr;
        }
        // A region of 4 GiB or more holds more records than a table ever
        // needs; its size is capped rather than cut to its low word.
        uint64_t size = r.end - r.start + 1;
        // Reset zeroes the whole header, so it has to run before Attach stores the record size
        // there.
        table->Reset();
        // A region spanning all 64-bit addresses makes the size wrap to 0, so 0 takes the cap as
        // well.
        table->Attach(buffer, 0, r.start, size > UINT32_MAX || size == 0 ? UINT32_MAX : uint32_t(size));
        return table;
    }
    return nullptr;
}

int CFileALVInfo::Reset()
{
    std::memset(m_header, 0, sizeof m_header);
    std::memcpy(m_header, "ALV ", 4);
    PutU32(m_header + 4, kHeaderSize);
    m_pending = ALVRange{0, 0};
    return 1;
}

int CFileALVInfo::Attach(IDataBuffer* buffer, uint32_t, uint64_t regionStart, uint32_t regionSize)
{
    m_buffer = buffer;
    m_regionStart = regionStart;
    m_regionSize = regionSize;
    m_attached = 1;
    m_header[16] = uint8_t(kRecordSize);
    m_header[17] = 0;
    PutU32(m_header + 12, 0);
    // A region of 1024 bytes gives (1024 - 128) / 12 = 74 records. The test for a region shorter
    // than the header keeps the unsigned subtraction from wrapping.
    m_capacity = regionSize < kHeaderSize ? 0 : (regionSize - kHeaderSize) / kRecordSize;
    return 1;
}

uint32_t CFileALVInfo::GetRecordCount() const { return GetU32(m_header + 8); }

int CFileALVInfo::WriteRecord(const ALVRange& range)
{
    uint32_t count = GetRecordCount();
    if (!m_buffer || count >= m_capacity) return 0;
    uint8_t rec[kRecordSize];
    PutRecord(rec, range);
    uint64_t at = m_regionStart + kHeaderSize + uint64_t(kRecordSize) * count;
    if (m_buffer->Write(at, rec, kRecordSize) < kRecordSize) return 0;
    // The count in the header is also the next write position. It rises only after a complete
    // write, so a failed record stays uncounted and its place is used again.
    PutU32(m_header + 8, count + 1);
    return 1;
}

int CFileALVInfo::AddRange(const ALVRange* range)
{
    if (!range) return 0;
    // A pending length of 0 marks the slot as empty.
    if (m_pending.length == 0) {
        m_pending = *range;
        return 1;
    }
    // Contiguous ranges merge, unless the merged length no longer fits the
    // record's 32 bits: then the range starts a record of its own.
    if (range->address == m_pending.address + m_pending.length &&
        uint64_t(m_pending.length) + range->length <= UINT32_MAX) {
        // Pending 0x1000 with length 0x200, followed by 0x1200 with length 0x100, becomes 0x1000
        // with length 0x300.
        m_pending.length += range->length;
        return 1;
    }
    // On failure the pending range stays and the new one is not taken over.
    if (!WriteRecord(m_pending)) return 0;
    m_pending = *range;
    return 1;
}

int CFileALVInfo::Flush()
{
    // The pending range is not cleared here, so a second Flush would append the same record again.
    if (!WriteRecord(m_pending)) return 0;
    uint32_t count = GetRecordCount();
    uint64_t total = uint64_t(kRecordSize) * count;
    uint8_t piece[kReadPiece];
    uint32_t sum = 0;
    uint64_t at = m_regionStart + kHeaderSize;
    while (total > 0) {
        uint32_t n = total < kReadPiece ? uint32_t(total) : kReadPiece;
        // The sum is taken from the bytes read back from the buffer, so it covers what was really
        // stored.
        if (m_buffer->Read(at, piece, n) < n) return 0;
        for (uint32_t i = 0; i < n; ++i) sum += piece[i];
        at += n;
        total -= n;
    }
    PutU32(m_header + 18, sum);
    // The header goes last, when its count and sum describe records already in the buffer.
    if (m_buffer->Write(m_regionStart, m_header, kHeaderSize) < kHeaderSize) return 0;
    return 1;
}

int ParseALVTable(const uint8_t* data, size_t length, std::vector<ALVRange>& records)
{
    records.clear();
    if (!data || length < CFileALVInfo::kHeaderSize) return rcode::blockmap::kTooShort;
    if (std::memcmp(data, "ALV ", 4) != 0) return rcode::blockmap::kBadMagic;
    if (GetU32(data + 4) != CFileALVInfo::kHeaderSize) return rcode::blockmap::kBadHeaderSize;
    if ((uint32_t(data[16]) | uint32_t(data[17]) << 8) != CFileALVInfo::kRecordSize)
        return rcode::blockmap::kBadHeaderSize;
    uint32_t count = GetU32(data + 8);
    // Dividing the space avoids an overflow of count times record size, and it keeps both loops
    // below inside the data.
    if (count > (length - CFileALVInfo::kHeaderSize) / CFileALVInfo::kRecordSize) return rcode::blockmap::kBadBlockSize;
    uint32_t sum = 0;
    const uint8_t* p = data + CFileALVInfo::kHeaderSize;
    for (size_t i = 0; i < size_t(count) * CFileALVInfo::kRecordSize; ++i) sum += p[i];
    if (sum != GetU32(data + 18)) return rcode::blockmap::kBadChecksum;
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i, p += CFileALVInfo::kRecordSize) records.push_back({GetU64(p), GetU32(p + 8)});
    return rcode::kOk;
}
