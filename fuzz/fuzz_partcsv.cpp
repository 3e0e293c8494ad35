// The NAND partition-table CSV reader on any text.
#include "project/PartitionCsv.h"
#include "support/MemBuffer.h"

#include <cstring>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    support::MemBuffer buf(0x1000, 0xFF);
    ParseRequest req;
    // Every field but target stays zero.
    std::memset(&req, 0, sizeof req);
    req.target = &buf;
    // Building the string with an explicit size lets zero bytes inside the input reach the reader.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    LoadPartitionCsvStream(req, in);
    return 0;
}
