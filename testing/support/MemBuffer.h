// A data buffer in memory for the code that only needs the interface. It
// spans `size` bytes from address 0 (or every address, kUnbounded) that
// read as the erase value, or as the background pattern, until written;
// storage is taken only for the blocks written, so a buffer of several GiB
// costs nothing until used. With regions added, only the regions hold data:
// writes outside them are dropped, and bytes outside read as the erase
// value. Every read and write call is recorded; writes can be made to fail.
// Safe to use from several threads.
#pragma once

#include "common/abi/IDataBuffer.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace support {

class MemBuffer : public IDataBuffer {
public:
    static constexpr uint64_t kUnbounded = UINT64_MAX;

    explicit MemBuffer(uint64_t size = 0, uint8_t erase = 0xFF);
    // A buffer holding exactly these bytes.
    explicit MemBuffer(const std::vector<uint8_t>& content, uint8_t erase = 0xFF);

    // The content, not recorded as calls: Assign replaces everything (size
    // included); Put stores bytes whatever the regions; Get and At give the
    // stored bytes, the background where nothing was stored.
    void Assign(const std::vector<uint8_t>& content);
    void Put(uint64_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Get(uint64_t address, uint64_t length) const;
    std::vector<uint8_t> Content() const { return Get(0, GetSize()); }
    uint8_t At(uint64_t address) const;
    // Bytes never written read as pattern(address) instead of the erase value.
    void SetPattern(std::function<uint8_t(uint64_t)> pattern);
    void SetSize(uint64_t size);

    void AddRegion(const char* name, uint64_t start, uint64_t end, uint8_t init = 0xFF);
    std::vector<BufferInfo> Regions() const;

    uint64_t Read(uint64_t address, void* data, uint64_t length) override;
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override;
    // A new empty content of that size.
    int InitBuffer(uint64_t size, uint32_t flag) override;
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override;
    uint64_t GetSize() const;
    int GetBufferInfoList(std::list<BufferInfoExt>* list) override;

    struct Call {
        uint64_t address;
        uint64_t length;
        std::vector<uint8_t> bytes;   // what a write was given
    };
    // Recorded calls (unless recordCalls is off, for long runs); read them
    // once the callers are done.
    std::vector<Call> reads;
    std::vector<Call> writes;
    bool recordCalls = true;
    size_t failWritesFrom = 0;   // 1-based write call from which writes store nothing and return 0
    bool failList = false;       // GetBufferInfoList fails
    bool growOnWrite = false;    // a write past the end makes the buffer bigger

private:
    static constexpr uint64_t kBlock = 64 * 1024;
    using Block = std::unique_ptr<uint8_t[]>;

    void Background(uint64_t address, uint8_t* out, uint64_t length) const;
    void Load(uint64_t address, uint8_t* out, uint64_t length) const;
    void Store(uint64_t address, const uint8_t* in, uint64_t length);
    // Parts of [address, address + length) that hold data: {first address, count}.
    std::vector<std::pair<uint64_t, uint64_t>> Held(uint64_t address, uint64_t length) const;

    mutable std::mutex m_lock;
    uint64_t m_size;
    uint8_t m_erase;
    std::function<uint8_t(uint64_t)> m_pattern;
    std::vector<BufferInfoExt> m_regions;
    std::map<uint64_t, Block> m_blocks;   // by block index
    size_t m_writeCalls = 0;
};

} // namespace support
