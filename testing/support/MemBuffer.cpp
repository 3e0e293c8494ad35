/*
 * Keeps a sparse byte image as 64 KiB blocks that come into being on the first store into them.
 * Read and Write clip a request with Held to the range or regions that hold data, then pass each
 * part to Load or Store, which split it at block edges. Get, At, Put and Assign skip the clipping.
 * Public methods take the lock and the private helpers rely on it being held; the mutex is not
 * recursive, so a helper must not call a public method.
 */
#include "MemBuffer.h"

#include <algorithm>
#include <cstring>

namespace support {

MemBuffer::MemBuffer(uint64_t size, uint8_t erase) : m_size(size), m_erase(erase) {}

MemBuffer::MemBuffer(const std::vector<uint8_t>& content, uint8_t erase) : m_size(0), m_erase(erase)
{
    Assign(content);
}

void MemBuffer::Assign(const std::vector<uint8_t>& content)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_blocks.clear();
    m_size = content.size();
    Store(0, content.data(), content.size());
}

void MemBuffer::Put(uint64_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> l(m_lock);
    Store(address, bytes.data(), bytes.size());
}

std::vector<uint8_t> MemBuffer::Get(uint64_t address, uint64_t length) const
{
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<uint8_t> out(static_cast<size_t>(length));
    Load(address, out.data(), length);
    return out;
}

uint8_t MemBuffer::At(uint64_t address) const
{
    uint8_t b = 0;
    std::lock_guard<std::mutex> l(m_lock);
    Load(address, &b, 1);
    return b;
}

void MemBuffer::SetPattern(std::function<uint8_t(uint64_t)> pattern)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Blocks already stored keep the background they were filled with. The pattern runs under the
    // lock, so it must not call back into this buffer.
    m_pattern = std::move(pattern);
}

void MemBuffer::SetSize(uint64_t size)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Blocks beyond a smaller size are kept, and their bytes show again if the size grows back.
    m_size = size;
}

void MemBuffer::AddRegion(const char* name, uint64_t start, uint64_t end, uint8_t init)
{
    BufferInfoExt r;
    r.name = name;
    r.start = start;
    r.end = end;
    r.initValue = init;
    std::lock_guard<std::mutex> l(m_lock);
    m_regions.push_back(r);
}

std::vector<BufferInfo> MemBuffer::Regions() const
{
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<BufferInfo> v;
    for (const auto& r : m_regions) v.push_back({r.name, r.start, r.end});
    return v;
}

uint64_t MemBuffer::GetSize()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_size;
}

uint64_t MemBuffer::GetSize() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_size;
}

int MemBuffer::GetBufferInfoList(std::list<BufferInfoExt>* list)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (failList) return -1;
    // Entries are appended to whatever the caller's list already holds.
    for (const auto& r : m_regions) list->push_back(r);
    return 0;
}

int MemBuffer::InitBuffer(uint64_t size, uint32_t)
{
    std::lock_guard<std::mutex> l(m_lock);
    // Regions, pattern and the write-call count survive this.
    m_blocks.clear();
    m_size = size;
    return 0;
}

uint64_t MemBuffer::Read(uint64_t address, void* data, uint64_t length)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (recordCalls) reads.push_back({address, length, {}});
    auto* out = static_cast<uint8_t*>(data);
    // With a region 0x10 to 0x1F, reading 16 bytes at 0x18 gives one part {0x18, 8}: eight bytes
    // are loaded, the other eight stay at the erase value, and 8 is returned.
    const auto held = Held(address, length);
    // Bytes that hold no data read as the erase value.
    if (!(held.size() == 1 && held[0].second == length)) std::memset(out, m_erase, size_t(length));
    uint64_t n = 0;
    for (const auto& [from, count] : held) {
        Load(from, out + (from - address), count);
        n += count;
    }
    return n;
}

uint64_t MemBuffer::Write(uint64_t address, const void* data, uint64_t length)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto* in = static_cast<const uint8_t*>(data);
    // Counted even when recording is off. With failWritesFrom at 3, calls 1 and 2 store, and the
    // third and later ones are recorded but return 0.
    ++m_writeCalls;
    if (recordCalls) writes.push_back({address, length, std::vector<uint8_t>(in, in + length)});
    if (failWritesFrom && m_writeCalls >= failWritesFrom) return 0;
    // Must come before Held, which would otherwise clip the write to the old size.
    if (growOnWrite && m_regions.empty() && address + length > m_size) m_size = address + length;
    uint64_t n = 0;
    for (const auto& [from, count] : Held(address, length)) {
        Store(from, in + (from - address), count);
        n += count;
    }
    return n;
}

std::vector<std::pair<uint64_t, uint64_t>> MemBuffer::Held(uint64_t address, uint64_t length) const
{
    std::vector<std::pair<uint64_t, uint64_t>> parts;
    if (length == 0) return parts;
    // Inclusive ends, so that a range reaching the last address cannot wrap.
    const uint64_t last = length - 1 > UINT64_MAX - address ? UINT64_MAX : address + length - 1;
    // For size 0x10000, a request of 0x20 bytes at 0xFFF0 is clipped to {0xFFF0, 0x10}.
    // Overlapping regions each yield a part, so shared bytes are counted twice.
    auto add = [&](uint64_t lo, uint64_t hi) {   // inclusive
        uint64_t from = std::max(address, lo), to = std::min(last, hi);
        if (from <= to) parts.push_back({from, to - from + 1});
    };
    if (m_regions.empty()) {
        if (m_size == kUnbounded) add(0, UINT64_MAX);
        else if (m_size > 0) add(0, m_size - 1);
    } else {
        for (const auto& r : m_regions) add(r.start, r.end);
    }
    return parts;
}

void MemBuffer::Background(uint64_t address, uint8_t* out, uint64_t length) const
{
    if (!m_pattern) {
        std::memset(out, m_erase, size_t(length));
        return;
    }
    for (uint64_t i = 0; i < length; ++i) out[i] = m_pattern(address + i);
}

void MemBuffer::Load(uint64_t address, uint8_t* out, uint64_t length) const
{
    while (length > 0) {
        // 0x20 bytes at 0x1FFF0 take 0x10 from block 1 at offset 0xFFF0, then 0x10 from the start
        // of block 2.
        const uint64_t index = address / kBlock, offset = address % kBlock;
        const uint64_t n = std::min(length, kBlock - offset);
        auto it = m_blocks.find(index);
        if (it != m_blocks.end()) std::memcpy(out, it->second.get() + offset, size_t(n));
        else Background(address, out, n);
        address += n;
        out += n;
        length -= n;
    }
}

void MemBuffer::Store(uint64_t address, const uint8_t* in, uint64_t length)
{
    while (length > 0) {
        const uint64_t index = address / kBlock, offset = address % kBlock;
        const uint64_t n = std::min(length, kBlock - offset);
        Block& block = m_blocks[index];
        if (!block) {
            block = std::make_unique<uint8_t[]>(kBlock);
            // The whole block gets its background first; without this, the bytes around a small
            // write would read as zero.
            Background(index * kBlock, block.get(), kBlock);
        }
        std::memcpy(block.get() + offset, in, size_t(n));
        address += n;
        in += n;
        length -= n;
    }
}

} // namespace support
