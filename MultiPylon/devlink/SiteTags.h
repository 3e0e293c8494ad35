// What a programmer reports per socket as custom tags at the end of an
// operation or on request: the error code of each socket, the adapters'
// counters, a fuller counter block per adapter and the adapters' serial
// numbers. The link's own handling of these tags stores them in the site
// record; the error codes also go to the report model (the link's report
// port) and into a summary line of the logs.
//
// Tag data, little-endian:
//   0x20000402  up to 8 u32 error codes, socket 1 first
//   0x20000401  u32 count c, then c pairs {u32 current count, u32 limit}
//   0x20000403  u8 count c, u8 and u16 not used, then c blocks of 64 bytes,
//               each starting with u32 current, u32 limit, u32 fail count,
//               u8 flag byte
//   0x20000501  8 u64 adapter serial numbers, socket 1 first
#pragma once

#include <cstdint>

class CPylonDev;

// Each handler: (link, site record, tag, length, data) -> 0, or -1 when the
// data are shorter than their format needs (or there is no site record).
// Every read is bounds-checked against length; on -1 the record keeps what
// the handler had written before the data ran out.
int32_t OnSktErrorCodes(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnAdapterCounters(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnAdapterInfoBlocks(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnAdapterSerials(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);

// Asks the programmer for its adapter records before a job: the counter
// blocks (tag 0x20000403) from firmware V0.75 on, the plain counters (tag
// 0x20000401) before, then the adapter serials (tag 0x20000501); the
// answers land in the site record through the handlers above. 0, or the
// result of the first request that failed (the second is sent anyway).
int RequestAdapterRecords(CPylonDev* link);

// Size of one block of the counter-block report.
constexpr uint32_t kAdapterInfoBlockSize = 64;
