// Short English texts for the 16-bit per-socket error codes a programmer
// reports; the reports, the remote job results and the logs show them.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

// Only the low 14 bits select the text: the programmer uses bits 14 and 15
// as flags. Unknown codes give "Undefined Error Message".
CString GetErrorCodeText(uint32_t code);
