// Where one parse request puts its bytes: record addresses are turned into
// buffer addresses (word addressing, the request's file window), bytes
// outside the window are dropped, byte swap is applied, and every range
// written is added to the attached valid-range table.
#pragma once

#include "common/abi/FormatDeckApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FdTarget {
public:
    FdTarget(const ParseRequest& request, IFileALVInfo* table);

    // Bytes of one record at file address `address` (in the file's units).
    // 0, or rcode::formatdeck::kWriteShort when the target took fewer bytes.
    int PutRecord(uint64_t address, const uint8_t* data, size_t length);
    // Bytes taken from the file at byte offset `offset` relative to the
    // window's start (binary files): placed at buffer address + offset.
    int PutAt(uint64_t offset, const uint8_t* data, size_t length);

    uint64_t BytesWritten() const { return m_written; }
    uint64_t LoadLength() const { return m_req.loadLength; }

private:
    int Store(uint64_t address, const uint8_t* data, size_t length);

    const ParseRequest& m_req;
    IFileALVInfo* m_table;
    uint64_t m_written = 0;
    std::vector<uint8_t> m_swap;
};
