// The five exports of a standard checksum library, found in the "stdchk"
// folder beside DataPane and named by data/ChkCfg.xml. One computation is
// one handle: get it, initialise it with the kind's name, feed it the range's
// blocks in address order, then take the result.
#pragma once

#include <cstdint>

extern "C" {
using PFN_GetChksumHandle = uint64_t (*)();
using PFN_InitChksum = uint8_t (*)(uint64_t handle, const char* kindName);
using PFN_CalcChksum = uint8_t (*)(uint64_t handle, const uint8_t* data, uint32_t length);
using PFN_GetChksum = uint8_t (*)(uint64_t handle, uint8_t* result, uint32_t size);
using PFN_PutChksumHandle = void (*)(uint64_t handle);
}
