// The chip's 1,024-byte special buffer: the programmer fills it during a
// command (request 156) and the chip configuration page reads it.
#pragma once

#include "IDataBuffer.h"

#include <cstdint>
#include <cstring>
#include <mutex>

class IChipSpcBuff : public IDataBuffer {
public:
    static constexpr uint32_t kSize = 1024;

    uint64_t Read(uint64_t address, void* data, uint64_t length) override
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (!data || address >= kSize) return 0;
        uint64_t n = length > kSize - address ? kSize - address : length;
        std::memcpy(data, m_bytes + address, size_t(n));
        return n;
    }
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (!data || address >= kSize) return 0;
        uint64_t n = length > kSize - address ? kSize - address : length;
        std::memcpy(m_bytes + address, data, size_t(n));
        return n;
    }
    int InitBuffer(uint64_t, uint32_t) override
    {
        std::lock_guard<std::mutex> l(m_mx);
        std::memset(m_bytes, 0, kSize);
        m_filled = 0;
        return 0;
    }
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override { return kSize; }
    int GetBufferInfoList(std::list<BufferInfoExt>* list) override
    {
        if (list) list->push_back(BufferInfoExt{CString("Special"), 0, kSize - 1, 0, {}});
        return 0;
    }

    int IsFilled() const { return m_filled; }
    void SetFilled(int filled) { m_filled = filled; }

private:
    std::mutex m_mx;
    uint8_t m_bytes[kSize] = {};
    int m_filled = 0;
};
