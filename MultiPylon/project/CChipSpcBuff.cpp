/*
 * Copies bytes in and out of the fixed array, each copy made under the mutex so that these methods
 * cannot see one another's half-finished change.
 */
#include "CChipSpcBuff.h"

#include "common/CSerial.h"
#include "common/ReturnCodes.h"

#include <cstring>

uint32_t CChipSpcBuff::ReadAt(uint32_t offset, void* data, uint32_t length) const
{
    if (!data || offset >= kSize) return 0;
    // Comparing with the room left avoids a sum that could wrap: offset 1000 with length 100 gives
    // n = 24.
    uint32_t n = length > kSize - offset ? kSize - offset : length;
    std::lock_guard<std::mutex> l(m_mx);
    std::memcpy(data, m_bytes + offset, n);
    return n;
}

uint32_t CChipSpcBuff::WriteAt(uint32_t offset, const void* data, uint32_t length)
{
    if (!data || offset >= kSize) return 0;
    uint32_t n = length > kSize - offset ? kSize - offset : length;
    std::lock_guard<std::mutex> l(m_mx);
    std::memcpy(m_bytes + offset, data, n);
    return n;
}

void CChipSpcBuff::Clear()
{
    std::lock_guard<std::mutex> l(m_mx);
    std::memset(m_bytes, 0, kSize);
    m_filled = 0;
}

int CChipSpcBuff::Serial(CSerial& out) const
{
    out.Clear();
    std::lock_guard<std::mutex> l(m_mx);
    out.SerialInBuff(kSize, m_bytes);
    return 1;
}

int CChipSpcBuff::SerialIn(CSerial& in)
{
    if (in.GetLength() < kSize) return rcode::project::kRefused;
    // Reading into a local array first keeps the stream work outside the lock.
    uint8_t read[kSize];
    in.SerialOutBuff(kSize, read);
    std::lock_guard<std::mutex> l(m_mx);
    std::memcpy(m_bytes, read, kSize);
    return rcode::kOk;
}
