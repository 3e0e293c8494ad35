/*
 * Plays a card that takes tagged commands and keeps the data of its partitions in 64 KiB chunks,
 * held in a map and created on first write. Command records each call, applies the failures set up
 * beforehand and then acts on the tag; the partition chosen by an enter command stays in force for
 * later writes and verifies until leave or initialise sets it back to 0. The public methods that
 * touch card state take m_mx, while the private helpers expect it to be held. The mutex is not
 * recursive, so a locking method must not call another one.
 */
#include "SimEmmcCard.h"

#include "common/Checksum.h"
#include "common/platform/LeBytes.h"

#include <cstring>
#include <string>

namespace progsim {

namespace {
// kLog and kProgress only go from the card to the host; kConfig and kInfo are received as commands
// and also used as the tags of their answers.
constexpr uint32_t kConfig = 0x10000101, kMakeConfig = 0x10000100, kLog = 0x10000103, kProgress = 0x10000104,
                   kInit = 0x10000110, kClose = 0x10000111, kInfo = 0x10000112, kErase = 0x10000114,
                   kEnter = 0x10000115, kLeave = 0x10000116, kWrite = 0x10000117, kDriver = 0x10000118,
                   kVerify = 0x10000119, kResult = 0x1000011E;
}

SimEmmcCard::SimEmmcCard() : m_info(291, 0), m_base(291, 0)
{
    // Erased() reads byte 101: nonzero means the card erases to 0xFF, zero to 0x00.
    m_info[101] = 1;
    Put32(m_info.data() + 247, 64);   // 64 MiB USER
    Put32(m_info.data() + 259, 32);   // 4 MiB boot partitions
    Put32(m_info.data() + 263, 32);
}

bool SimEmmcCard::IsCardTag(uint32_t tag)
{
    // The range also takes in tags that have no case in Command; those are answered with 0. The
    // log and progress tags lie outside it.
    return tag == kConfig || tag == kMakeConfig || tag == kDriver || (tag >= kInit && tag <= kResult);
}

void SimEmmcCard::SetErasedFF(bool ff)
{
    std::lock_guard<std::mutex> l(m_mx);
    // Takes effect at once for chunks not held, as they are read through Erased(); chunks already
    // held keep the bytes they were filled with.
    m_info[101] = ff ? 1 : 0;
}

// Both boot partitions get the same size. The sizes are only reported in the card information;
// reads and writes are not checked against them.
void SimEmmcCard::SetSizes(uint32_t userMiB, uint32_t boot128K, uint32_t gpp512K[4])
{
    std::lock_guard<std::mutex> l(m_mx);
    Put32(m_info.data() + 247, userMiB);
    Put32(m_info.data() + 259, boot128K);
    Put32(m_info.data() + 263, boot128K);
    // The four values lie at bytes 271, 275, 279 and 283, inside the 291 bytes.
    for (int i = 0; i < 4; ++i) Put32(m_info.data() + 271 + 4 * i, gpp512K[i]);
}

std::vector<uint8_t> SimEmmcCard::CardInfo() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_info;
}

void SimEmmcCard::SetCardInfo(const std::vector<uint8_t>& info)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_info = info;
    // Keeps 291 bytes whatever was given, since Erased() and SetSizes index into m_info without
    // checking.
    m_info.resize(291, 0);
}

void SimEmmcCard::SetBaseConfig(const std::vector<uint8_t>& config)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_base = config;
}

void SimEmmcCard::FailTag(uint32_t tag, int status, int count, int skip)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_fails.push_back({tag, status, count, skip});
}

void SimEmmcCard::SetInfoLength(uint32_t length)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_infoLength = length;
}

void SimEmmcCard::SetDeviceTags(bool on)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_deviceTags = on;
}

std::vector<EmmcCommand> SimEmmcCard::Record() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return std::vector<EmmcCommand>(m_record.begin(), m_record.end());
}

uint64_t SimEmmcCard::CommandCount() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_commandCount;
}

// The failures set with FailTag stay in force.
void SimEmmcCard::ClearRecord()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.clear();
    m_commandCount = 0;
}

std::vector<uint8_t> SimEmmcCard::MakeConfig() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_makeConfig;
}

std::vector<uint8_t> SimEmmcCard::DriverParam() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_driverParam;
}

int32_t SimEmmcCard::MakeResult() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_result;
}

uint32_t SimEmmcCard::LastMakePos() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_makePos;
}

// Block 300 of partition 1 is in chunk 2 under key 1 << 32 | 2, at block 44 of it, byte 22528. The
// pointer is good for reading up to the end of that chunk only; null means the chunk was never
// written since the last erase.
const uint8_t* SimEmmcCard::Block(uint32_t partition, uint32_t block) const
{
    auto it = m_mem.find(uint64_t(partition) << 32 | (block / kChunkBlocks));
    if (it == m_mem.end()) return nullptr;
    return it->second->data() + size_t(block % kChunkBlocks) * 512;
}

uint8_t* SimEmmcCard::WritableRun(uint32_t partition, uint32_t block, uint32_t count)
{
    auto& chunk = m_mem[uint64_t(partition) << 32 | (block / kChunkBlocks)];
    if (!chunk) {
        if (m_spare.empty()) {
            chunk.reset(new Chunk);   // not zeroed: filled or written whole below
        } else {
            // A spare chunk still has the bytes of its earlier use, so the fill below matters for
            // it as much as for a new one.
            chunk = std::move(m_spare.back());
            m_spare.pop_back();
        }
        // A chunk written whole is not filled first.
        if (count < kChunkBlocks) chunk->fill(Erased());
    }
    return chunk->data() + size_t(block % kChunkBlocks) * 512;
}

void SimEmmcCard::EraseAll()
{
    // The chunks are kept for the next make: a card written again and again
    // does not ask the system for its memory each time.
    for (auto& [key, chunk] : m_mem) m_spare.push_back(std::move(chunk));
    // The moves leave null pointers in the map. They have to go, because Block takes a key that is
    // found as a chunk that exists.
    m_mem.clear();
}

std::vector<uint8_t> SimEmmcCard::Read(uint32_t partition, uint64_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> l(m_mx);
    std::vector<uint8_t> out(length, Erased());
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t a = address + i;
        if (const uint8_t* b = Block(partition, uint32_t(a / 512))) out[i] = b[a % 512];
    }
    return out;
}

uint64_t SimEmmcCard::BlocksHeld() const
{
    std::lock_guard<std::mutex> l(m_mx);
    // Counts whole chunks: a single block written makes this 128.
    return m_mem.size() * kChunkBlocks;
}

uint8_t SimEmmcCard::ErasedValue() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return Erased();
}

void SimEmmcCard::ReadBlocks(uint32_t partition, uint32_t first, uint32_t count, uint8_t* out) const
{
    std::lock_guard<std::mutex> l(m_mx);
    for (uint32_t b = 0; b < count;) {
        const uint32_t block = first + b;
        // A run ends at the chunk border or at the end of the request. Blocks 100 to 299 are read
        // as runs of 28, 128 and 44.
        const uint32_t run = std::min(count - b, kChunkBlocks - block % kChunkBlocks);
        uint8_t* to = out + size_t(b) * 512;
        if (const uint8_t* held = Block(partition, block)) memcpy(to, held, size_t(run) * 512);
        else memset(to, Erased(), size_t(run) * 512);
        b += run;
    }
}

void SimEmmcCard::WriteBlocks(uint32_t partition, uint32_t first, uint32_t count, const uint8_t* data)
{
    std::lock_guard<std::mutex> l(m_mx);
    WriteUnlocked(partition, first, count, data);
}

uint16_t SimEmmcCard::BlocksCrc16(uint32_t partition, uint32_t first, uint32_t count) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return CrcUnlocked(partition, first, count);
}

void SimEmmcCard::Reserve(uint64_t bytes)
{
    std::lock_guard<std::mutex> l(m_mx);
    // Rounded up to whole chunks, so 100000 bytes need two. Chunks already holding data count
    // towards the total.
    const uint64_t chunks = (bytes + sizeof(Chunk) - 1) / sizeof(Chunk);
    while (m_spare.size() + m_mem.size() < chunks) {
        // Touched now, so that the first write does not wait for its pages.
        m_spare.emplace_back(new Chunk);
        m_spare.back()->fill(Erased());
    }
}

void SimEmmcCard::WriteUnlocked(uint32_t partition, uint32_t first, uint32_t count, const uint8_t* data)
{
    // Chunk by chunk: one copy per run of blocks inside a chunk.
    for (uint32_t b = 0; b < count;) {
        const uint32_t block = first + b;
        const uint32_t run = std::min(count - b, kChunkBlocks - block % kChunkBlocks);
        // The run never crosses a chunk border, which WritableRun needs: the pointer it returns
        // reaches no further than its chunk.
        memcpy(WritableRun(partition, block, run), data + size_t(b) * 512, size_t(run) * 512);
        b += run;
    }
}

uint16_t SimEmmcCard::CrcUnlocked(uint32_t partition, uint32_t first, uint32_t count) const
{
    // Starts from 0 and carries crc through all runs, so the result is that of the blocks as one
    // contiguous piece, however they are split into chunks.
    uint16_t crc = 0;
    uint8_t erased[512];
    memset(erased, Erased(), sizeof erased);
    // Chunk by chunk: one CRC run per chunk held, erased blocks where none is.
    for (uint32_t b = 0; b < count;) {
        const uint32_t block = first + b;
        const uint32_t run = std::min(count - b, kChunkBlocks - block % kChunkBlocks);
        if (const uint8_t* held = Block(partition, block)) {
            crc = Crc16Update(crc, held, run * 512);
        } else {
            for (uint32_t k = 0; k < run; ++k) crc = Crc16Update(crc, erased, 512);
        }
        b += run;
    }
    return crc;
}

int SimEmmcCard::Command(uint32_t tag, const uint8_t* data, uint32_t length, const SendTag& send)
{
    // A unique_lock, since the lock is released while a tag is sent to the host.
    std::unique_lock<std::mutex> l(m_mx);
    EmmcCommand rec;
    rec.tag = tag;
    rec.length = length;
    if (data) rec.head.assign(data, data + std::min<uint32_t>(length, 16));
    // Recorded before the failures are looked at, so a command made to fail appears in the record
    // and the count too.
    m_record.push_back(std::move(rec));
    if (m_record.size() > kRecordLimit) m_record.pop_front();
    ++m_commandCount;
    // The first rule for the tag that is neither used up nor still skipping decides the status,
    // and the command then has no other effect. With skip 1 and count 2 the first call goes
    // through, the next two fail and later ones go through. A negative count is not lowered and so
    // never runs out.
    for (Fail& f : m_fails) {
        if (f.tag != tag || f.count == 0) continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.count > 0) --f.count;
        return f.status;
    }
    // A field the payload is too short for reads as 0, so a short enter command selects partition
    // 0.
    auto u32 = [&](uint32_t at) { return length >= at + 4 ? Get32(data + at) : 0u; };
    // Device tags go out without the lock: the host's handler may call back.
    auto sendUnlocked = [&](uint32_t t, std::vector<uint8_t> bytes) {
        // Other threads may change the card while the lock is open, so a case should not rely on
        // state it read before sending. Without a handler the send counts as passed.
        l.unlock();
        const int r = send ? send(t, bytes) : 0;
        l.lock();
        return r;
    };
    switch (tag) {
    case kConfig:
        m_makePos = u32(0);
        // Any nonzero status from the host becomes 1; the other cases ignore what the host answers
        // to their tags.
        return sendUnlocked(kConfig, m_base) == 0 ? 0 : 1;
    case kMakeConfig: m_makeConfig.assign(data, data + length); return 0;
    case kDriver: m_driverParam.assign(data, data + length); return 0;
    case kInit: {
        m_makePos = u32(0);
        m_partition = 0;
        if (m_deviceTags) {
            const std::string line = "Card in socket " + std::to_string(m_makePos) + " initialised";
            sendUnlocked(kLog, std::vector<uint8_t>(line.begin(), line.end()));
        }
        return 0;
    }
    case kInfo: {
        std::vector<uint8_t> info = m_info;
        // Cuts or pads a copy, so m_info itself keeps its 291 bytes.
        info.resize(m_infoLength, 0);
        sendUnlocked(kInfo, info);
        return 0;
    }
    case kErase:
        // Clears every partition, not only the one entered.
        EraseAll();
        return 0;
    case kEnter: m_partition = u32(0); return 0;
    case kLeave: m_partition = 0; return 0;
    case kWrite: {
        // Must come before the size check below, where length - 8 is unsigned and would wrap.
        if (length < 8) return 1;
        const uint32_t first = u32(0), count = u32(4);
        if (m_partition == 8) return 0;   // ExtCSD: taken from the make configuration
        // Multiplied in 64 bits: in 32 bits a count of 0x800000 would give 0 and match a payload
        // with no data.
        if (uint64_t(count) * 512 != length - 8) return 2;
        WriteUnlocked(m_partition, first, count, data + 8);
        if (m_deviceTags) {
            uint8_t p[8];
            // Reports the block after the last one written, followed by a zero word.
            Put32(p, first + count);
            Put32(p + 4, 0);
            sendUnlocked(kProgress, std::vector<uint8_t>(p, p + 8));
        }
        return 0;
    }
    case kVerify: {
        if (length < 10) return 1;
        const uint32_t first = u32(0), count = u32(4);
        const uint16_t want = Get16(data + 8);
        // Blocks not written count as erased in the CRC, so a verify over untouched blocks passes
        // when the host expects erased content.
        return CrcUnlocked(m_partition, first, count) == want ? 0 : 3;
    }
    case kClose: return 0;
    case kResult: m_result = int32_t(u32(0)); return 0;
    default: return 0;
    }
}

} // namespace progsim
