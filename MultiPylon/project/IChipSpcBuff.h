// The special buffer seen as a data buffer, so that code written for the
// data buffer (driver pages, the programmer's buffer requests) can use it.
// It keeps only a pointer to the special buffer it shows.
#pragma once

#include "CChipSpcBuff.h"
#include "common/abi/IDataBuffer.h"

#include <cstdint>

class IChipSpcBuff : public IDataBuffer {
public:
    static constexpr uint32_t kSize = CChipSpcBuff::kSize;

    explicit IChipSpcBuff(CChipSpcBuff* target = nullptr) : m_target(target) {}
    IChipSpcBuff(const IChipSpcBuff&) = delete;
    IChipSpcBuff& operator=(const IChipSpcBuff&) = delete;

    // 0 without a special buffer or past its end; otherwise the bytes from
    // the address up to the end at most.
    uint64_t Read(uint64_t address, void* data, uint64_t length) override;
    // As Read; only the low 32 bits of the length count.
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override;
    // Empties the special buffer (all zero, not filled); 0.
    int InitBuffer(uint64_t size, uint32_t flag) override;
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override { return kSize; }
    int GetBufferInfoList(std::list<BufferInfoExt>*) override { return 0; }

    int IsFilled() const { return m_target ? m_target->IsFilled() : 0; }
    void SetFilled(int filled)
    {
        if (m_target) m_target->SetFilled(filled);
    }
    CChipSpcBuff* GetTarget() const { return m_target; }
    void SetTarget(CChipSpcBuff* target) { m_target = target; }

private:
    CChipSpcBuff* m_target;
};
