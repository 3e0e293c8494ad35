// A serial-number record as a generator answers it: u32 group count, then
// per group u64 target address, u32 size and the size bytes (little-endian).
// The record walker of the SER export, the data file's info, the job's
// record dump and the ledger's digest of a number: walked with every field
// checked against the bytes left, so a record shorter than its groups
// announce is refused whole. Bytes after the last group are not part of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSNRecord {
public:
    struct Group {
        uint64_t address = 0;
        uint32_t size = 0;
        const uint8_t* data = nullptr;   // into the walked bytes
    };

    // true when every announced group is inside the bytes; false leaves no
    // groups. The bytes must outlive the groups.
    bool Read(const uint8_t* record, uint32_t length);
    const std::vector<Group>& Groups() const { return m_groups; }
    // Bytes of the count and the groups.
    uint32_t Length() const { return m_length; }
    // The groups as a SER line holds them: "<address><size><data>" joined by
    // ",", numbers in upper-case hexadecimal without leading zeros, the data
    // two digits a byte with one space between bytes.
    std::string SERText() const;

private:
    std::vector<Group> m_groups;
    uint32_t m_length = 0;
};
