// The builder's job and chip JSON on any text. Only the separated-files
// form is driven: its inputs are opened for reading and left alone.
#include "MmcBuilder/CMakeDetail.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMakeDetail d;
    d.SetChipInfo(text.c_str());
    if (text.find("Dunmere") == std::string::npos) d.ParseJob(text.c_str());
    return 0;
}
