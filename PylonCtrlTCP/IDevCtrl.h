// The transport to the network programmer: whole reads and writes of byte
// blocks. Both give 1 when exactly count bytes went through, else 0.
#pragma once

#include <cstdint>

class IDevCtrl {
public:
    virtual ~IDevCtrl() = default;
    virtual int Read(void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual int Write(const void* data, uint32_t count, uint32_t* done) = 0;
};
