// What a programmer reports per socket as custom tags at the end of an
// operation or on request: the error code of each socket, the adapters'
// counters, a fuller counter block per adapter and the adapters' serial
// numbers. The link's own handling of these tags stores them in the site
// record; the error codes also go into a summary line of the logs and, once
// the command's answer has come, to the report model (the link's report
// port).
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
class ISiteReport;
struct SITEINFO;
struct SktCodeReport;

// Each handler: (link, site record, tag, length, data) -> 0, or -1 when the
// data are shorter than their format needs (or there is no site record).
// Every read is bounds-checked against length; on -1 the record keeps what
// the handler had written before the data ran out.
int32_t OnSktErrorCodes(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnAdapterCounters(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnAdapterInfoBlocks(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnAdapterSerials(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);

// At the end of every command exchange: the socket error codes the
// programmer reported in it go to the report model (the link's report port)
// when the command's answer came; a command cut short (no answer: its link
// was lost) hands them over not, and logs that they are not counted, since
// the job that ran it counts every socket failed. During DoJobCmd they go
// to the job instead (merged as DoJobCmd says).
void HandOverCodeReports(CPylonDev* link, bool answered);

// A job's own device command (no parameter, no reply block): DoCmd, with
// the socket error codes the programmer reports in it handed to the job
// rather than to the report model, so that the job counts every socket
// once, by its own verdict (ReportJobVerdicts). codes receives, per socket,
// the last non-zero code the programmer sent for it with that report's
// adapter; count is the highest socket covered. It stays empty when the
// programmer sent none, and when the command got no answer. The site
// record's ReportedFailures become the sockets the programmer itself
// reports failed in this command. DoCmd's result.
int DoJobCmd(uint32_t cmd, CPylonDev* link, SktCodeReport& codes);

// The code a job's failed socket counts under in the report when the
// programmer sent no failure code for it: the job's result with the failure
// bit 0x2000, so a negative link or job code stays as it is (-24 shows as
// "ErrNo=0xFFFFFFE8") and an answer status s becomes 0x2000 | s; a job
// without a result of its own (0) gives rcode::kOperationFailed's.
uint32_t JobFailureCode(int32_t code);

// One job's verdicts, once per job, as the job counted them: each socket of
// passMask counts as a pass (0x4000), each of failMask as a failure under
// the programmer's code for it when it sent one with the failure bit
// (codes), else under JobFailureCode(code); other sockets do not count.
// Each counted socket's code goes into the site record, whose codes the
// remote GetErrCode and the job result JSON give, and into the report
// model, so both tell the socket alike (a job failed as a whole leaves no
// code of an earlier command there). The report's adapter is the one of
// the programmer's report for the socket, else the site record's. 0 when
// there is nothing to count in the report (no report, no socket), else the
// report's result (-3: the site has no record in it).
int ReportJobVerdicts(ISiteReport* report, SITEINFO& site, uint32_t passMask, uint32_t failMask, int32_t code,
                      const SktCodeReport* codes = nullptr);

// Asks the programmer for its adapter records before a job: the counter
// blocks (tag 0x20000403) from firmware V0.75 on, the plain counters (tag
// 0x20000401) before, then the adapter serials (tag 0x20000501); the
// answers land in the site record through the handlers above. 0, or the
// result of the first request that failed (the second is sent anyway).
int RequestAdapterRecords(CPylonDev* link);

// Size of one block of the counter-block report.
constexpr uint32_t kAdapterInfoBlockSize = 64;
