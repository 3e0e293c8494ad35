/*
 * Turns partition indexes and checksum kinds into names for the log, and a job's partition name
 * into an index. No lookup reports an error: unknown partitions fall back to USER and unknown
 * kinds to CRC32.
 */
#include "MmcTypes.h"

namespace mmc {

const char* PartitionName(uint32_t index)
{
    static const char* const names[] = {"USER", "BOOT1", "BOOT2", "RPMB", "GPP1", "GPP2", "GPP3", "GPP4", "EXTCSD", "Enhanced"};
    if (index < 10) return names[index];
    if (index == PART_UNDEFINED) return "Undefined";
    return "USER";
}

uint32_t PartitionFromJobName(const std::string& name)
{
    static const char* const names[] = {"USER", "BOOT1", "BOOT2"};
    for (uint32_t i = 0; i < 3; ++i)
        if (name == names[i]) return i;
    // GPP1 to GPP4 give indexes 4 to 7.
    for (uint32_t g = 0; g < 4; ++g)
        if (name == "GPP" + std::to_string(g + 1)) return PART_GPP1 + g;
    return PART_USER;
}

const char* ChecksumKindName(int kind)
{
    if (kind == 1) return "Byte";
    if (kind == 2) return "MD5";
    return "CRC32";
}

} // namespace mmc
