// The digests of the serial numbers on chips, as the ledger keeps them in
// memory: an open-addressing table of 64-bit digests (8 bytes a slot, at
// most three quarters full), so that a line that has programmed millions of
// chips asks whether a number is among them in a few probes and keeps them
// in a few bytes each.
//
// Two digest values stand for an empty and a removed slot in the table;
// those two digests are kept beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CSNDigestSet {
public:
    bool Contains(uint64_t digest) const;
    // true when the digest was not there.
    bool Insert(uint64_t digest);
    // true when the digest was there.
    bool Erase(uint64_t digest);
    size_t Size() const { return m_size; }
    void Clear();

private:
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kRemoved = 1;
    // The slot holding the key, or the end when it is not there.
    size_t Find(uint64_t key) const;
    void Grow();

    bool m_special[2] = {false, false};   // the digests kEmpty and kRemoved
    std::vector<uint64_t> m_slots;
    size_t m_size = 0;
    size_t m_used = 0;   // slots not empty: kept and removed ones
};
