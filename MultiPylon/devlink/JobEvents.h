// What a job leaves behind besides the chips: the job record (a JSON text
// for the system-event log, the remote client and the MES programs), the
// job events "StartDoCmd" and "CMDDONE", and the per-socket commit of a
// Program job's results to the project's security solution. The site
// panel's jobs and the remote server's jobs build their record with the
// same builder and read the same per-socket chip table (the link's).
//
// Job record, written with JsonCpp's styled writer (keys of an object in
// byte order): SiteSN, ProjectID, SNCID (empty), Command (GetOpName),
// CmdExecID (new identifier, upper-case hex), SKTInfo (one object per
// active socket: Skt, AdpSN "%016X" of the adapter serial, ICVID, and with
// results UID, Result "PASS"/"FAIL", SNLabel when the chip table has the
// socket), AdapterEn ("0x%02X" of the active sockets; no SKTInfo member
// when none is active).
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CLogMsg;
class CPylonDev;
class CProjInfo;
class ISecureCommit;

// "Blank Check", "Read", "Secure", "Erase", "Program", "Verify", "Illegal
// Check"; empty for any other code.
CString GetOpName(uint32_t operation);

// A new job identifier, "%X" of the project's next identifier (the outside
// generator when it is bound, else the project's own time-and-counter
// generator; never the same twice in one run).
CString NewCmdExecID(CProjInfo& project);

// What "Skt" of a socket says: its position + 1 (the remote server's
// record), or the number the VID lookup uses, which a site with "Swap"
// exchanges row for row (the site panel's record).
enum class SktNumbering { Position, Swapped };

// Per-socket result list of a job: -1 no result, 0 pass, 1 fail. Every
// entry starts at -1, so an active socket without a result reads "FAIL".
constexpr int kSktNoResult = -1;
constexpr int kSktPass = 0;
constexpr int kSktFail = 1;

// Builds the job record into out: 1, or 0 when the link has no site record
// or the record no link (out unchanged). With done, the sockets carry their
// results (results[i] for position i; none reads every socket as without
// result) and the site's own VID entry of the project is used up.
int BuildCmdEventJson(CPylonDev* link, uint32_t operation, CString& out, bool done, const int32_t* results,
                      SktNumbering numbering = SktNumbering::Position);

// The event "StartDoCmd" (start) or "CMDDONE" with the record, into the
// project's system-event log; nothing while [SysLog] SysLogEnable is off.
// Always 0.
int PushCmdEvent(CPylonDev* link, const int32_t* results, uint32_t operation, bool start);

// After a remote job's device command: the 2-bit codes of the result words
// (socket i at bits 2i: 0 none, 2 pass, 3 fail) and, for an operation with
// a statistics slot, the pass and fail counters, the commit of each
// socket's result and the "CMDDONE" event. Always 0.
int CommitSecureResult(CPylonDev* link, uint32_t operation, uint32_t* socketCount, uint32_t* codes,
                       uint32_t* passCount, uint32_t* failCount);

// The solution a name stands for; None for any other name or none.
enum class SecureSolution;
SecureSolution SecureSolutionOf(const CString& name);

// Commit of one socket's result (0 pass, 1 fail) to the security solution
// the project names, only for Program (66). Logs on log; a solution or its
// client that is not ready is logged and skipped.
void CommitSocketSecureResult(CLogMsg& log, ISecureCommit* port, CProjInfo& project, uint32_t operation,
                              const CString& siteSN, int socket, int result);
