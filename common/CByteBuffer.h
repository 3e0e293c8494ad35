// The small byte buffer in which the records of configuration and option
// files (chip information, buffer map, options) are built and parsed before
// they become blocks of a container file. Appending adds at the end; reading
// consumes from the front. Integers are little-endian at their own width;
// texts are zero-terminated in the local code page without a length in front.
//
// Every read is bounded by the unread bytes: an integer that is not there in
// full and a text without its terminator among the unread bytes fail (false)
// and consume nothing, so a damaged block never reads past its end.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const void* data, uint32_t length) { Append(data, length); }

    void Append(const void* data, uint32_t length);
    void AppendU32(uint32_t v);
    void AppendU64(uint64_t v);
    // The text and its terminating zero.
    void AppendString(const char* text);

    // Drops n bytes from the front (cut to the unread count).
    void Consume(uint32_t n);
    bool ReadU32(uint32_t& v);
    bool ReadU64(uint64_t& v);
    bool ReadString(CString& text);
    // Copies the next n bytes out; fails when fewer are unread.
    bool ReadBytes(void* out, uint32_t n);

    // Frees the data: the buffer is empty again.
    void Clear();
    const uint8_t* Data() const { return m_data.data() + m_offset; }
    uint32_t Unread() const { return uint32_t(m_data.size() - m_offset); }

private:
    std::vector<uint8_t> m_data;
    size_t m_offset = 0;
};
