// First match of a byte pattern in a stream handed over in runs: each run is
// searched where it lies (one memmem over it), and a match that starts in
// one run and ends in a later one is found from the last bytes kept of the
// runs before. The runs follow each other without gaps in the address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CPatternScan {
public:
    CPatternScan(const uint8_t* pattern, size_t length);

    // The next n bytes, which start at `address`. True when the first match
    // ends in them; Match() then gives its address.
    bool Feed(const uint8_t* data, uint64_t n, uint64_t address);
    // The next n bytes all hold `value` (a gap between buffers): costs no
    // more than a few pattern lengths, however long the run.
    bool FeedFill(uint8_t value, uint64_t n, uint64_t address);
    uint64_t Match() const { return m_match; }

private:
    std::vector<uint8_t> m_pattern;
    std::vector<uint8_t> m_tail;    // the last bytes fed, at most one less than the pattern
    uint64_t m_tailAddress = 0;
    std::vector<uint8_t> m_join;    // the tail and the start of the next run
    uint64_t m_match = 0;
};
