// Short English texts for the 16-bit per-socket error codes a programmer
// reports; the reports, the remote job results and the logs show them.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

// Only the low 14 bits select the text: the programmer uses bits 14 and 15
// as flags. Unknown codes give "Undefined Error Message". The whole 32-bit
// code of a job whose programmer was lost during an exchange (its receive or
// send failed and closed the link: rcode::link::kReceiveFailed, kSendShort,
// "ErrNo=0xFFFFFFE8" and 0xFFFFFFE9 in a report) gives "The programmer is
// not connected"; that of a Program refused because its serial-number break
// point could not be saved (rcode::site::kBreakPointNotSaved, 0xFFFFFFCD)
// gives "Save SN break point failed".
CString GetErrorCodeText(uint32_t code);
