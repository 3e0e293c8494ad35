// The QJMBN container reader on any bytes: counts and offsets that do not
// fit the data must be refused before anything is allocated.
#include "MmcBuilder/CQjMbn.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CQjMbn mbn;
    mbn.Load(data, size);
    return 0;
}
