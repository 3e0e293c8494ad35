// PelkorLink's reply record as the connector reads it: any 328 bytes give
// texts within their fields and a checksum or a refusal, never a crash. A
// checksum read is the field's hexadecimal number with its significant
// bytes reversed.
#include "automation/PelkorRecords.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PelkorRecordReply reply{};
    std::memcpy(&reply, data, std::min(size, sizeof reply));
    CString name, info, error;
    uint64_t checksum = 0;
    const bool ok = pelkor::ReadReply(reply, name, checksum, info, error);
    if (name.GetLength() > 64 || info.GetLength() > 256) std::abort();
    if (!ok) {
        if (error != "Get CRC Checksum Failed") std::abort();
        return 0;
    }
    const std::string digits(reply.checksum, strnlen(reply.checksum, sizeof reply.checksum));
    const uint64_t value = std::strtoull(digits.c_str(), nullptr, 16);
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    uint64_t back = 0;
    for (int i = 0; i < bytes; ++i) back = (back << 8) | ((checksum >> (8 * i)) & 0xFF);
    if (back != value || (bytes < 8 && (checksum >> (8 * bytes)) != 0)) std::abort();
    return 0;
}
