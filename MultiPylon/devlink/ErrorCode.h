// Short English texts for the 16-bit per-socket error codes a programmer
// reports; the reports, the remote job results and the logs show them.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

// Only the low 14 bits select the text: the programmer uses bits 14 and 15
// as flags. Unknown codes give "Undefined Error Message". The whole 32-bit
// code of a job's own negative result, which a socket carries when the job
// failed it without a code from the programmer (JobFailureCode), gives the
// job's reason: the programmer lost ("The programmer is not connected",
// "ErrNo=0xFFFFFFE8" in a report), the site's set-up failed or the chip
// failed without a code (0xFFFFFFDA), the serial-number step refused the
// job, its break point not saved ("Save SN break point failed",
// 0xFFFFFFCD). Every channel that tells a socket's code in words (the
// remote FailMsg, the reports, Show Status) takes its text from here.
CString GetErrorCodeText(uint32_t code);
