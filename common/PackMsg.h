// One "SA" frame of the automation-application link in memory:
//   'S' 'A' command length data[length] sum
// where sum is the 8-bit sum of every byte before it. The record owns its
// data block.
#pragma once

#include "CSerial.h"

#include <cstdint>

class PackMsg {
public:
    PackMsg() = default;
    ~PackMsg() { Clear(); }
    PackMsg(const PackMsg&) = delete;
    PackMsg& operator=(const PackMsg&) = delete;

    // Fills the tags and copies length bytes of data (none for length 0);
    // 0, or -1 when data is missing or the block cannot be allocated.
    int Build(uint8_t command, uint8_t length, const void* data);
    // Computes the sum, then appends the frame in wire order; 0 or -1.
    int SerialIn(CSerial& stream);
    // Takes a frame from the front of the stream and checks its sum (the tag
    // bytes are not checked); -1 on a short stream, a wrong sum or no memory,
    // leaving the record cleared.
    int SerialOut(CSerial& stream);
    // Frees the data and zeroes the record.
    void Clear();

    // The sum over tags, command, length and data.
    uint8_t ComputeSum() const;

    uint8_t m_tag[2] = {0, 0};
    uint8_t m_command = 0;
    uint8_t m_length = 0;
    uint8_t* m_data = nullptr;
    uint8_t m_sum = 0;
};
