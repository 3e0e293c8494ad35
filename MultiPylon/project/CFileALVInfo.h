// The "ALV " valid-range table: the address ranges the file parser really
// loaded, kept at the start of the buffer region "FileALVInfo" so that the
// programmer receives it with the chip data. The parser library gets the
// table through IFileALVInfo and calls it by slot, so that order is fixed.
//
// Table layout (little-endian): "ALV ", header size 128, record count, 0,
// u16 record size 12, u32 sum of all record bytes, zeros up to 128; then the
// records, u64 address and u32 length each, packed.
#pragma once

#include "common/abi/IDataBuffer.h"
#include "common/abi/IFileALVInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CFileALVInfo final : public IFileALVInfo {
public:
    static constexpr uint32_t kHeaderSize = 128;
    static constexpr uint32_t kRecordSize = 12;
    static constexpr uint32_t kReadPiece = 65536;
    static constexpr const char* kRegionName = "FileALVInfo";

    CFileALVInfo() = default;
    ~CFileALVInfo() = default;

    // The table of the buffer's "FileALVInfo" region, reset and attached;
    // null when there is no buffer or no such region (*failed 0), or when
    // the region list or the allocation fails (*failed 1). Delete it after
    // the one Flush that follows the last file.
    static CFileALVInfo* GetFromBuffer(IDataBuffer* buffer, int* failed);

    int Reset() override;
    int Flush() override;
    int Attach(IDataBuffer* buffer, uint32_t unused, uint64_t regionStart, uint32_t regionSize) override;
    int AddRange(const ALVRange* range) override;

    uint32_t GetRecordCount() const;
    uint32_t GetCapacity() const { return m_capacity; }
    const uint8_t* GetHeader() const { return m_header; }

private:
    int WriteRecord(const ALVRange& range);

    IDataBuffer* m_buffer = nullptr;
    uint64_t m_regionStart = 0;
    uint32_t m_regionSize = 0;
    uint8_t m_header[kHeaderSize] = {};
    int m_attached = 0;
    ALVRange m_pending{0, 0};
    uint32_t m_capacity = 0;
};

// Reads a table as it lies in a buffer region: 0 with the records when the
// header is sound (magic, header and record size, count within the bytes,
// byte sum), a negative value otherwise.
int ParseALVTable(const uint8_t* data, size_t length, std::vector<ALVRange>& records);
