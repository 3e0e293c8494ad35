/*
 * Forwards data-buffer calls to the special buffer, cutting each transfer at its end; without a
 * target, reads and writes move nothing.
 */
#include "IChipSpcBuff.h"

uint64_t IChipSpcBuff::Read(uint64_t address, void* data, uint64_t length)
{
    if (!m_target || address > kSize) return 0;
    // Comparing with the remaining room avoids the overflow that address + length could give. An
    // address equal to kSize passes and leaves 0 bytes.
    uint64_t n = length < kSize - address ? length : kSize - address;
    return m_target->ReadAt(uint32_t(address), data, uint32_t(n));
}

uint64_t IChipSpcBuff::Write(uint64_t address, const void* data, uint64_t length)
{
    if (!m_target || address > kSize) return 0;
    // A length of 0x100000004 counts as 4.
    uint64_t n = uint32_t(length);
    if (n > kSize - address) n = kSize - address;
    return m_target->WriteAt(uint32_t(address), data, uint32_t(n));
}

int IChipSpcBuff::InitBuffer(uint64_t, uint32_t)
{
    if (m_target) m_target->Clear();
    return 0;
}
