/*
 * Keeps a chip's bytes as a map from block index to 64 KiB buffers, where an index missing from
 * the map stands for a block full of the erased value. Program, Write, Read, Equals and Crc16 go
 * through Walk, which cuts the range into block parts and hands over null for a missing block; the
 * two that modify then call Take to create it. Erase and Blank go over the held blocks directly,
 * so their cost follows what is held and not the length of the range.
 */
#include "SimChipMemory.h"

#include "common/Checksum.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace progsim {

namespace {

// Programs len bytes with the data: programming only clears bits, so a bit
// the data want set that is clear already stays stuck (true). 32 bytes a
// step, and a step whose bytes the data leave as they are is not written
// back: 16 sites of eight sockets run on one host, and re-programming the
// same data must not cost a store to every byte of every socket.
bool ProgramBits(uint8_t* mem, const uint8_t* data, size_t len)
{
    using Lanes = uint64_t __attribute__((vector_size(32)));
    Lanes stuck{};
    size_t k = 0;
    for (; k + sizeof(Lanes) <= len; k += sizeof(Lanes)) {
        // Loaded through memcpy because neither pointer has to be aligned to 32 bytes.
        Lanes m, d;
        std::memcpy(&m, mem + k, sizeof m);
        std::memcpy(&d, data + k, sizeof d);
        // With 0xF0 held and 0x3C wanted, cleared is 0x30. The stuck part is 0x30 ^ 0x3C = 0x0C,
        // the bits that could not be set, and changed is 0x30 ^ 0xF0 = 0xC0, so this step is
        // written back.
        const Lanes cleared = m & d;
        stuck |= cleared ^ d;
        const Lanes changed = cleared ^ m;
        if ((changed[0] | changed[1] | changed[2] | changed[3]) != 0) std::memcpy(mem + k, &cleared, sizeof cleared);
    }
    uint64_t tail = stuck[0] | stuck[1] | stuck[2] | stuck[3];
    // The last bytes, fewer than 32, go one at a time and add to the same stuck result.
    for (; k < len; ++k) {
        mem[k] &= data[k];
        tail |= uint8_t(mem[k] ^ data[k]);
    }
    return tail != 0;
}
} // namespace

// True for n == 0 as well.
bool SimChipMemory::AllErased(const uint8_t* p, size_t n) const
{
    const uint8_t e = m_erased;
    return std::all_of(p, p + n, [e](uint8_t b) { return b == e; });
}

// Copies deeply, block by block. Take fills a new block with m_erased, so the size and erased
// value are set in the initialiser list before the loop runs.
SimChipMemory::SimChipMemory(const SimChipMemory& other) : m_size(other.m_size), m_erased(other.m_erased)
{
    for (const auto& [index, block] : other.m_blocks) std::memcpy(Take(index), block.get(), kBlock);
}

SimChipMemory& SimChipMemory::operator=(const SimChipMemory& other)
{
    if (this != &other) {
        // The copy is built first and then moved in, so a failed allocation leaves this object as
        // it was.
        SimChipMemory copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Keeps the erased value; dropping the blocks is enough to make every byte read as erased.
void SimChipMemory::Reset(uint64_t size)
{
    m_size = size;
    m_blocks.clear();
}

void SimChipMemory::Reset(uint64_t size, uint8_t erased)
{
    Reset(size);
    m_erased = erased;
}

template <typename Fn>
void SimChipMemory::Walk(uint64_t address, uint64_t length, Fn fn) const
{
    if (address >= m_size) return;
    // The length is cut against what is left of the chip before it is added, so a huge length
    // cannot wrap the sum around.
    const uint64_t end = address + std::min(length, m_size - address);
    for (uint64_t at = address; at < end;) {
        const uint64_t index = at / kBlock;
        const uint32_t offset = uint32_t(at % kBlock);
        // For address 0xFFF0 and length 0x20 the first part is block 0, offset 0xFFF0, n 0x10, at
        // 0 in the range. The second is block 1, offset 0, n 0x10, at 0x10 in the range.
        const uint32_t n = uint32_t(std::min<uint64_t>(kBlock - offset, end - at));
        auto it = m_blocks.find(index);
        fn(it == m_blocks.end() ? nullptr : it->second.get(), offset, size_t(at - address), n);
        at += n;
    }
}

uint8_t* SimChipMemory::Take(uint64_t index)
{
    // operator[] adds a null entry for a new index; it must be filled with the erased value, since
    // callers may write only part of it.
    Block& block = m_blocks[index];
    if (!block) {
        block.reset(new uint8_t[kBlock]);
        std::memset(block.get(), m_erased, kBlock);
    }
    return block.get();
}

void SimChipMemory::Erase(uint64_t address, uint64_t length)
{
    if (address >= m_size) return;
    const uint64_t end = address + std::min(length, m_size - address);
    // lower_bound skips to the first held block that can touch the range; gaps between held blocks
    // are erased already.
    for (auto it = m_blocks.lower_bound(address / kBlock); it != m_blocks.end() && it->first * kBlock < end;) {
        const uint64_t at = it->first * kBlock;
        const uint64_t from = std::max(at, address), to = std::min(at + kBlock, end);
        std::memset(it->second.get() + (from - at), m_erased, size_t(to - from));
        // A block erased whole is let go.
        if (AllErased(it->second.get(), kBlock)) it = m_blocks.erase(it);
        else ++it;
    }
}

bool SimChipMemory::Program(uint64_t address, const uint8_t* data, uint32_t length)
{
    bool stuck = false;
    Walk(address, length, [&](const uint8_t* block, uint32_t offset, size_t from, uint32_t n) {
        // Erased data leave an erased block as it is.
        if (!block && AllErased(data + from, n)) return;
        // The cast is sound because this method is not const; Walk passes const pointers only
        // because it also serves the readers. The index worked out here is the one Walk just
        // looked up.
        uint8_t* mem = block ? const_cast<uint8_t*>(block) : Take((address + from) / kBlock);
        stuck |= ProgramBits(mem + offset, data + from, n);
    });
    return stuck;
}

// Unlike Program this can set bits. Erased data written to a block already held are stored but do
// not release it; that happens in Erase.
void SimChipMemory::Write(uint64_t address, const uint8_t* data, uint32_t length)
{
    Walk(address, length, [&](const uint8_t* block, uint32_t offset, size_t from, uint32_t n) {
        if (!block && AllErased(data + from, n)) return;
        uint8_t* mem = block ? const_cast<uint8_t*>(block) : Take((address + from) / kBlock);
        std::memcpy(mem + offset, data + from, n);
    });
}

// Bytes of out that fall past the end of the chip are left untouched.
void SimChipMemory::Read(uint64_t address, uint8_t* out, uint32_t length) const
{
    Walk(address, length, [&](const uint8_t* block, uint32_t offset, size_t from, uint32_t n) {
        if (block) std::memcpy(out + from, block + offset, n);
        else std::memset(out + from, m_erased, n);
    });
}

bool SimChipMemory::Equals(uint64_t address, const uint8_t* data, uint32_t length) const
{
    // Compared by subtraction so that address + length cannot overflow. An empty range at the very
    // end passes, and then counts as equal.
    if (address > m_size || length > m_size - address) return false;
    bool same = true;
    Walk(address, length, [&](const uint8_t* block, uint32_t offset, size_t from, uint32_t n) {
        // Walk has no early exit, so after a mismatch the remaining parts return at once.
        if (!same) return;
        same = block ? std::memcmp(block + offset, data + from, n) == 0 : AllErased(data + from, n);
    });
    return same;
}

bool SimChipMemory::Blank(uint64_t address, uint64_t length) const
{
    // A range that starts past the end has nothing in it and counts as blank.
    if (address >= m_size) return true;
    const uint64_t end = address + std::min(length, m_size - address);
    // Only the blocks held can hold anything: a card of many GiB is looked
    // through in the time its written blocks take.
    for (auto it = m_blocks.lower_bound(address / kBlock); it != m_blocks.end() && it->first * kBlock < end; ++it) {
        const uint64_t at = it->first * kBlock;
        const uint64_t from = std::max(at, address), to = std::min(at + kBlock, end);
        if (!AllErased(it->second.get() + (from - at), size_t(to - from))) return false;
    }
    return true;
}

bool SimChipMemory::Crc16(uint64_t address, uint64_t length, uint16_t& crc) const
{
    // On false crc is left as the caller passed it.
    if (address > m_size || length > m_size - address) return false;
    uint8_t erased[4096];
    std::memset(erased, m_erased, sizeof erased);
    Walk(address, length, [&](const uint8_t* block, uint32_t offset, size_t, uint32_t n) {
        if (block) {
            crc = Crc16Update(crc, block + offset, n);
            return;
        }
        // A missing block is fed in pieces of the erased buffer: n = 5000 gives 4096 and then 904
        // bytes.
        for (uint32_t k = 0; k < n; k += uint32_t(sizeof erased))
            crc = Crc16Update(crc, erased, std::min<uint32_t>(n - k, uint32_t(sizeof erased)));
    });
    return true;
}

std::vector<uint8_t> SimChipMemory::Bytes() const
{
    if (m_size > kWholeLimit)
        throw std::length_error("SimChipMemory::Bytes: a chip of " + std::to_string(m_size) +
                                " bytes is not copied whole; read a part of it");
    std::vector<uint8_t> out(size_t(m_size), m_erased);
    for (const auto& [index, block] : m_blocks) {
        const uint64_t at = index * kBlock;
        // The last block may reach past the end of the chip: with a size of 0x18000, block 1
        // starts at 0x10000 and only 0x8000 bytes of it are copied.
        std::memcpy(out.data() + at, block.get(), size_t(std::min<uint64_t>(kBlock, m_size - at)));
    }
    return out;
}

} // namespace progsim
