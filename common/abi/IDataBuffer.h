// A chip's data as one byte space addressed by 64-bit addresses. The
// interface crosses library boundaries (driver pages and checksum plug-ins
// call it by slot), so the order of its operations is fixed.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <list>

// How the buffer library builds the regions of a chip: from the buffer-map
// element of the driver's XML description that lists the algorithm id.
struct BufferDesc {
    CString xmlPath;
    uint32_t algoId = 0;
    uint8_t eraseValue = 0xFF;
    CString secondText;   // empty in every use
};

struct BufferInfo {
    CString name;
    uint64_t start = 0;
    uint64_t end = 0;   // inclusive
};

struct BufferInfoExt {
    CString name;
    uint64_t start = 0;
    uint64_t end = 0;   // inclusive
    uint8_t initValue = 0xFF;
    uint8_t reserved[16] = {};   // always zero
};

class IDataBuffer {
public:
    virtual ~IDataBuffer() = default;
    // Fills the target with the erase value first, so bytes outside the data
    // read as that value; returns the bytes read (fewer past the end, 0 on failure).
    virtual uint64_t Read(uint64_t address, void* data, uint64_t length) = 0;
    virtual uint64_t Write(uint64_t address, const void* data, uint64_t length) = 0;
    virtual int InitBuffer(uint64_t size, uint32_t flag) = 0;
    // A new valid-data map in the "ALVF" layout, owned by the caller (free()), or null.
    virtual void* GetALVMap(uint32_t blockSize) = 0;
    virtual uint64_t GetSize() = 0;
    virtual int GetBufferInfoList(std::list<BufferInfoExt>* list) = 0;
};
