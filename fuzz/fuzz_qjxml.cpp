// The QJXML partition description and the package descriptor on any text;
// what parses must turn into file records.
#include "MmcBuilder/CDunmereParserAPI.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDunmereParserAPI p;
    if (p.ParsePartitionXmlText(text.c_str()) == 0) p.BuildFileRecords();
    p.ParseDescriptor(text);
    p.MakeDescriptor();
    return 0;
}
