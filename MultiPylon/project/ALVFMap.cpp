/*
 * Builds and parses the valid-data map. BuildALVFMap walks the buffer block by block and
 * classifies each block as a repeated word or as data. It hands MapBuilder an entry only where
 * that classification changes, so an entry covers everything up to the next entry's address or the
 * end of the buffer. MapBuilder owns the growing allocation until Release passes it to the caller;
 * an early return frees it. ParseALVFMap checks the same layout in stored bytes before its entries
 * are used.
 */
#include "ALVFMap.h"
#include "common/ReturnCodes.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
void PutU32(uint8_t* p, uint32_t v)
{
    // Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class MapBuilder {
public:
    ~MapBuilder() { std::free(m_map); }

    bool Init(uint64_t size, uint32_t blockSize)
    {
        m_capacity = 64;
        // calloc leaves the entry count at offset 12 and the eight reserved bytes at offset 24
        // zero, so the header is already valid for a map without entries.
        m_map = static_cast<uint8_t*>(std::calloc(1, kALVFHeaderSize + size_t(kALVFEntrySize) * m_capacity));
        if (!m_map) return false;
        std::memcpy(m_map, "ALVF", 4);
        PutU32(m_map + 4, uint32_t(size));
        PutU32(m_map + 8, blockSize);
        PutU32(m_map + 16, kALVFHeaderSize);
        PutU32(m_map + 20, uint32_t(size >> 32));
        return true;
    }

    bool HasLast() const { return m_count > 0; }
    // Needs at least one entry, as m_count - 1 would wrap at zero; callers test HasLast first.
    uint8_t LastKind() const { return m_map[kALVFHeaderSize + size_t(kALVFEntrySize) * (m_count - 1)]; }
    uint32_t LastValue() const { return GetU32(m_map + kALVFHeaderSize + size_t(kALVFEntrySize) * (m_count - 1) + 5); }

    // 0; -1 when the table is full or memory runs out, -2 for an address past 32 bits.
    int Add(uint8_t kind, uint64_t address, uint32_t value)
    {
        if (address > UINT32_MAX) return rcode::blockmap::kAddressTooWide;
        if (m_count >= kALVFMaxEntries) return rcode::blockmap::kTooShort;
        if (m_count == m_capacity) {
            uint32_t cap = m_capacity * 2 > kALVFMaxEntries ? kALVFMaxEntries : m_capacity * 2;
            // The result goes into its own variable because a failed realloc leaves the old block
            // allocated, and the destructor must still free it.
            void* p = std::realloc(m_map, kALVFHeaderSize + size_t(kALVFEntrySize) * cap);
            if (!p) return rcode::kFailed;
            m_map = static_cast<uint8_t*>(p);
            m_capacity = cap;
        }
        uint8_t* e = m_map + kALVFHeaderSize + size_t(kALVFEntrySize) * m_count;
        e[0] = kind;
        PutU32(e + 1, uint32_t(address));
        PutU32(e + 5, value);
        ++m_count;
        // The header's count is updated with each entry, since ALVFMapLength later derives the
        // byte length from it alone.
        PutU32(m_map + 12, m_count);
        return rcode::kOk;
    }

    void* Release()
    {
        // Give back what the doubling left unused.
        size_t len = kALVFHeaderSize + size_t(kALVFEntrySize) * m_count;
        void* p = std::realloc(m_map, len);
        // If shrinking fails, the larger block is still valid and is returned instead. Clearing
        // m_map afterwards keeps the destructor from freeing what the caller now owns.
        if (!p) p = m_map;
        m_map = nullptr;
        return p;
    }

private:
    uint8_t* m_map = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
} // namespace

void* BuildALVFMap(IDataBuffer& buffer, const std::vector<BufferInfo>& regions, uint64_t size, uint8_t eraseValue,
                   uint32_t blockSize, CLogMsg* log)
{
    if (blockSize == 0 || blockSize % 4 != 0) return nullptr;
    if (regions.empty() && size > 0) return nullptr;

    MapBuilder map;
    if (!map.Init(size, blockSize)) return nullptr;
    std::unique_ptr<uint8_t, decltype(&std::free)> block(static_cast<uint8_t*>(std::malloc(blockSize)), &std::free);
    if (!block) return nullptr;

    // Repeats the byte in all four positions: 0xFF becomes 0xFFFFFFFF.
    const uint32_t eraseWord = uint32_t(eraseValue) * 0x01010101u;
    const uint64_t tailStart = regions.empty() ? 0 : regions.back().end + 1;
    // Index of the current region. It only moves forward, because blocks and regions both ascend.
    size_t r = 0;
    uint64_t address = 0;

    auto add = [&](uint8_t kind, uint32_t value) {
        // Only the start of a new run has to fit in 32 bits. A larger buffer still gets a map if
        // its last run begins below 4 GiB.
        int rc = map.Add(kind, address, value);
        if (rc == rcode::blockmap::kAddressTooWide && log)
            log->PrintLog(LOG_WARNING,
                          "Valid Data Map Not Built: Address 0x%llX Does Not Fit In 32 Bits, The Whole Buffer Is Read",
                          (unsigned long long)address);
        return rc == rcode::kOk;
    };

    while (address < size) {
        // Compares the remaining distance, so address + blockSize cannot overflow. With size 10,
        // block size 4 and address 8, last is 9 and length is 2.
        uint64_t last = size - 1 - address < blockSize - 1 ? size - 1 : address + blockSize - 1;
        uint64_t length = last - address + 1;
        uint64_t regionStart, regionEnd;
        if (r < regions.size()) {
            regionStart = regions[r].start;
            regionEnd = regions[r].end;
        } else {
            regionStart = tailStart;
            regionEnd = size - 1;
        }

        if (last < regionStart) {
            // A block that continues a fill run of the same value needs no entry; three erased
            // blocks in a row give one.
            if (!(map.HasLast() && map.LastKind() == kALVFKindFill && map.LastValue() == eraseWord) &&
                !add(kALVFKindFill, eraseWord))
                return nullptr;
        } else if (address > regionEnd) {
            // The address stays put, so the same block is tried against the next region or, after
            // the last one, the tail.
            ++r;
            continue;
        } else {
            // The bytes that round a short last block up to whole words read
            // as the erase value, as everything outside the data does.
            std::memset(block.get(), eraseValue, blockSize);
            buffer.Read(address, block.get(), length);
            const uint8_t* p = block.get();
            uint32_t first = GetU32(p);
            // Rounds up to whole words: 6 bytes give 2 words, the second completed by two erase
            // bytes. A block of one word always counts as uniform.
            uint64_t words = (length + 3) / 4;
            bool uniform = true;
            for (uint64_t i = 1; i < words; ++i) {
                if (GetU32(p + 4 * i) != first) {
                    uniform = false;
                    break;
                }
            }
            if (uniform) {
                if (!(map.HasLast() && map.LastKind() == kALVFKindFill && map.LastValue() == first) &&
                    !add(kALVFKindFill, first))
                    return nullptr;
            } else if (!(map.HasLast() && map.LastKind() == kALVFKindData) && !add(kALVFKindData, 0)) {
                return nullptr;
            }
        }
        if (last == UINT64_MAX) break;
        address = last + 1;
    }
    return map.Release();
}

size_t ALVFMapLength(const void* map)
{
    if (!map) return 0;
    return kALVFHeaderSize + size_t(kALVFEntrySize) * GetU32(static_cast<const uint8_t*>(map) + 12);
}

int ParseALVFMap(const uint8_t* data, size_t length, ALVFHeader& header, std::vector<ALVFEntry>* entries)
{
    if (!data || length < kALVFHeaderSize) return rcode::blockmap::kTooShort;
    if (std::memcmp(data, "ALVF", 4) != 0) return rcode::blockmap::kBadMagic;
    if (GetU32(data + 16) != kALVFHeaderSize) return rcode::blockmap::kBadHeaderSize;
    // The header is filled before the remaining checks, so after a later error it holds values
    // that were not accepted.
    header.bufferSize = uint64_t(GetU32(data + 20)) << 32 | GetU32(data + 4);
    header.blockSize = GetU32(data + 8);
    header.count = GetU32(data + 12);
    if (header.blockSize == 0 || header.blockSize % 4 != 0) return rcode::blockmap::kBadBlockSize;
    // Dividing the length avoids multiplying an unchecked count. A length of 50 leaves 18 bytes
    // after the header, which matches only a count of 2. A mismatch is reported as kBadChecksum.
    if ((length - kALVFHeaderSize) % kALVFEntrySize != 0 ||
        (length - kALVFHeaderSize) / kALVFEntrySize != header.count)
        return rcode::blockmap::kBadChecksum;
    // Cleared only once the header has passed. If a later entry is refused, the vector keeps the
    // entries before it.
    if (entries) entries->clear();
    uint64_t previous = 0;
    for (uint32_t i = 0; i < header.count; ++i) {
        const uint8_t* e = data + kALVFHeaderSize + size_t(kALVFEntrySize) * i;
        ALVFEntry entry{e[0], GetU32(e + 1), GetU32(e + 5)};
        if (entry.kind != kALVFKindData && entry.kind != kALVFKindFill) return rcode::blockmap::kBadKind;
        if (entry.address % header.blockSize != 0) return rcode::blockmap::kBadAddress;
        // Duplicates are refused along with descending addresses. The first entry is exempt so
        // that it may start at 0.
        if (i > 0 && entry.address <= previous) return rcode::blockmap::kBadAddress;
        if (entry.address >= header.bufferSize) return rcode::blockmap::kBadAddress;
        previous = entry.address;
        if (entries) entries->push_back(entry);
    }
    return rcode::kOk;
}
