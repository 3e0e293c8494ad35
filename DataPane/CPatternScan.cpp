#include "CPatternScan.h"

#include <algorithm>
#include <cstring>

CPatternScan::CPatternScan(const uint8_t* pattern, size_t length) : m_pattern(pattern, pattern + length) {}

bool CPatternScan::Feed(const uint8_t* data, uint64_t n, uint64_t address)
{
    const size_t len = m_pattern.size();
    if (len == 0 || n == 0) return false;
    const size_t keep = len - 1;
    // A match that starts in the kept bytes ends within the first len - 1
    // bytes of this run, or further on when the run is shorter than that
    // (the kept bytes then carry it to the next run).
    if (!m_tail.empty()) {
        const size_t take = size_t(std::min<uint64_t>(n, keep));
        m_join.assign(m_tail.begin(), m_tail.end());
        m_join.insert(m_join.end(), data, data + take);
        const void* hit = memmem(m_join.data(), m_join.size(), m_pattern.data(), len);
        if (hit) {
            const size_t at = size_t(static_cast<const uint8_t*>(hit) - m_join.data());
            if (at < m_tail.size()) {
                m_match = m_tailAddress + at;
                return true;
            }
        }
    }
    if (n >= len) {
        if (const void* hit = memmem(data, size_t(n), m_pattern.data(), len)) {
            m_match = address + uint64_t(static_cast<const uint8_t*>(hit) - data);
            return true;
        }
    }
    if (n >= keep) {
        m_tail.assign(data + (n - keep), data + n);
    } else {
        m_tail.insert(m_tail.end(), data, data + n);
        if (m_tail.size() > keep) m_tail.erase(m_tail.begin(), m_tail.begin() + ptrdiff_t(m_tail.size() - keep));
    }
    m_tailAddress = address + n - m_tail.size();
    return false;
}

bool CPatternScan::FeedFill(uint8_t value, uint64_t n, uint64_t address)
{
    const size_t len = m_pattern.size();
    if (len == 0 || n == 0) return false;
    if (n <= 2 * uint64_t(len)) {
        const std::vector<uint8_t> run(size_t(n), value);
        return Feed(run.data(), n, address);
    }
    // Past its first pattern length a long run can only hold a match made of
    // the value alone, which its start already shows; matches that reach
    // into the next run start in its last len - 1 bytes.
    const std::vector<uint8_t> run(len, value);
    if (Feed(run.data(), len, address)) return true;
    m_tail.assign(len - 1, value);
    m_tailAddress = address + n - m_tail.size();
    return false;
}
