// The chip's 1,024-byte special buffer (chip configuration space): the
// programmer fills it during a command, the configuration pages and the
// checksum plug-ins read it, and the project file keeps it as the CONFIG tag.
#pragma once

#include <cstdint>
#include <mutex>

class CSerial;

class CChipSpcBuff {
public:
    static constexpr uint32_t kSize = 1024;

    CChipSpcBuff() = default;
    CChipSpcBuff(const CChipSpcBuff&) = delete;
    CChipSpcBuff& operator=(const CChipSpcBuff&) = delete;

    // Bytes [offset, offset + n) with n cut at the end; the count moved.
    uint32_t ReadAt(uint32_t offset, void* data, uint32_t length) const;
    uint32_t WriteAt(uint32_t offset, const void* data, uint32_t length);
    // All zero, not filled.
    void Clear();

    int IsFilled() const { return m_filled; }
    void SetFilled(int filled) { m_filled = filled; }

    // The bytes themselves, for the checksum plug-in's parameter block.
    uint8_t* Data() { return m_bytes; }
    const uint8_t* Data() const { return m_bytes; }

    // The CONFIG payload: the stream is emptied and the 1,024 bytes appended; 1.
    int Serial(CSerial& out) const;
    // Takes 1,024 bytes from the stream: 0, or -38 when fewer remain
    // (buffer unchanged, nothing consumed).
    int SerialIn(CSerial& in);

private:
    mutable std::mutex m_mx;
    uint8_t m_bytes[kSize] = {};
    int m_filled = 0;
};
