// One operation of a chip's option record: its command code, the mask bit
// that offers it, its kind (7: an operation with a flow of sub-operations;
// 4 and 5 the others), a name and the flow. The main program's chip options
// use the same codes.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

struct OptOperation {
    uint32_t command = 0;
    uint32_t opBit = 0;
    uint32_t kind = 7;
    uint32_t word4 = 0;
    CString name;
    std::vector<uint32_t> flow;
    uint32_t word6 = 0;
    uint32_t word7 = 0;
};
using OptOperationList = std::vector<OptOperation>;

namespace OptCode {
constexpr uint32_t kErase = 0x8003, kProgram = 0x8004, kRead = 0x8005, kVerify = 0x8006, kBlank = 0x8012,
                   kSecure = 0x8013, kChecksum = 0x8016, kHiVcc = 0x801B, kLoVcc = 0x801C, kProtect = 0x801D,
                   kUnprotect = 0x801E, kIllegal = 0x801F, kEraseIfBlankFail = 0x8021, kTest = 0x8022;
}
// The flow name of a sub-operation ("" for the Test step and unknown codes).
const char* OptCodeName(uint32_t code);
