#include "FdTarget.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"

#include <algorithm>

FdTarget::FdTarget(const ParseRequest& request, IFileALVInfo* table) : m_req(request), m_table(table) {}

int FdTarget::PutRecord(uint64_t address, const uint8_t* data, size_t length)
{
    if (length == 0) return rcode::kOk;
    // Word addressing: each file address names two bytes. An address whose
    // byte form does not fit 64 bits lies beyond any buffer.
    uint64_t byteAddr = address;
    if (m_req.wordAddress) {
        if (address > (UINT64_MAX >> 1)) return rcode::kOk;
        byteAddr = address * 2;
    }
    const uint64_t winStart = m_req.fileAddress;
    const uint64_t winLen = m_req.loadLength;
    uint64_t first = byteAddr;
    uint64_t last = byteAddr + (length - 1);   // inclusive
    if (last < byteAddr) last = UINT64_MAX;    // wrapped: clipped by the window below
    if (last < winStart) return rcode::kOk;
    if (first < winStart) first = winStart;
    if (winLen == 0) return rcode::kOk;
    const uint64_t winLast = winStart + std::min<uint64_t>(winLen - 1, UINT64_MAX - winStart);
    if (first > winLast) return rcode::kOk;
    if (last > winLast) last = winLast;
    return PutAt(first - winStart, data + (first - byteAddr), size_t(last - first + 1));
}

int FdTarget::PutAt(uint64_t offset, const uint8_t* data, size_t length)
{
    if (length == 0) return rcode::kOk;
    if (offset >= m_req.loadLength) return rcode::kOk;
    length = size_t(std::min<uint64_t>(length, m_req.loadLength - offset));
    const uint64_t dest = m_req.bufferAddress + offset;
    if (dest < m_req.bufferAddress) return rcode::kOk;   // beyond the 64-bit space
    if (!m_req.byteSwap) return Store(dest, data, length);

    // Byte swap: the byte of an even address goes to the odd one and back.
    // A lone byte at either end is written on its own.
    uint64_t at = dest;
    size_t i = 0;
    int rc = rcode::kOk;
    if (at & 1) {
        if ((rc = Store(at - 1, data, 1)) != 0) return rc;
        ++at;
        ++i;
    }
    const size_t pairs = (length - i) / 2;
    if (pairs) {
        m_swap.resize(pairs * 2);
        for (size_t k = 0; k < pairs; ++k) {
            m_swap[2 * k] = data[i + 2 * k + 1];
            m_swap[2 * k + 1] = data[i + 2 * k];
        }
        if ((rc = Store(at, m_swap.data(), m_swap.size())) != 0) return rc;
        at += pairs * 2;
        i += pairs * 2;
    }
    if (i < length) rc = Store(at + 1, data + i, 1);
    return rc;
}

int FdTarget::Store(uint64_t address, const uint8_t* data, size_t length)
{
    const uint64_t n = m_req.target->Write(address, data, length);
    if (n != length) {
        if (m_req.log)
            m_req.log->PrintLog(2, "FormatDeck: buffer took %llu of %zu bytes at 0x%llX", (unsigned long long)n,
                                length, (unsigned long long)address);
        return rcode::formatdeck::kWriteShort;
    }
    m_written += n;
    if (m_table) {
        // The table's ranges carry 32-bit lengths; pieces here are small.
        ALVRange range{address, uint32_t(length)};
        m_table->AddRange(&range);
    }
    return rcode::kOk;
}
