// The valid-range table as the file-parser library sees it: the program
// hands it over before a file is loaded and the library adds every range it
// writes. The library calls it by slot, so the order of the operations is
// fixed.
#pragma once

#include "common/abi/IDataBuffer.h"

#include <cstdint>

#pragma pack(push, 1)
struct ALVRange {
    uint64_t address;
    uint32_t length;
};
#pragma pack(pop)
static_assert(sizeof(ALVRange) == 12);

class IFileALVInfo {
public:
    // Results: 1 success, 0 failure.
    virtual int Reset() = 0;
    virtual int Flush() = 0;
    virtual int Attach(IDataBuffer* buffer, uint32_t unused, uint64_t regionStart, uint32_t regionSize) = 0;
    virtual int AddRange(const ALVRange* range) = 0;

protected:
    ~IFileALVInfo() = default;
};
