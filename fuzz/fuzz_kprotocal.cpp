// Bytes from a KProtocal handler as the reader hands them on: the packet
// accumulator, the check byte and the packet handling must take any bytes,
// in reads of any size.
#include "automation/CAutoKProtocal.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KProtocalCfg cfg;
    cfg.DumpPackEn = 1;
    CAutoKProtocal link(nullptr, cfg);
    link.EnableLogFile(0);
    // The first byte picks the size of the reads.
    if (size == 0) return 0;
    const size_t chunk = size_t(data[0] % 17) + 1;
    for (size_t at = 1; at < size; at += chunk) link.FeedBytes(data + at, at + chunk <= size ? chunk : size - at);
    uint32_t mask = 0;
    link.FillReadSite(&mask, 1);
    for (int m : link.ReadyModules()) link.RemoveReadyFlag(m);
    return 0;
}
