// The operations a project offers and the step (sub-operation) sequence each
// one runs on the programmer, with the operation codes jobs and panels use.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <list>
#include <vector>

// Sub-operation ids (programmer steps).
enum : uint32_t {
    SUBOP_ERASE = 0x8003,
    SUBOP_PROGRAM = 0x8004,
    SUBOP_READ = 0x8005,
    SUBOP_VERIFY = 0x8006,
    SUBOP_BLANK = 0x8012,
    SUBOP_SECURE = 0x8013,
    SUBOP_CHECKSUM = 0x8016,
    SUBOP_HI_VERIFY = 0x801B,
    SUBOP_LO_VERIFY = 0x801C,
    SUBOP_PROTECT = 0x801D,
    SUBOP_UNPROTECT = 0x801E,
    SUBOP_ILLEGAL = 0x801F,
    SUBOP_ERASE_IF_BLANK_FAIL = 0x8021,
};

// Flags of an entry.
constexpr uint32_t OPENTRY_STARTABLE = 7;   // the operator can start it
constexpr uint32_t OPENTRY_PROTECT = 5;     // Protect / Unprotect
constexpr uint32_t OPENTRY_STEP = 4;        // a step only
constexpr uint32_t OPENTRY_OFFERED = 2;     // bit shown in the operation lists

struct OperationEntry {
    uint32_t id = 0;        // main sub-operation id
    uint32_t chipBit = 0;   // the opCfgMask bit that offers it
    uint32_t flags = 0;
    uint32_t reserved = 0;
    CString name;
    std::vector<uint32_t> steps;
};
using OperationList = std::list<OperationEntry>;

// Display text of a step ("Blank Check" ...); empty for an unknown id.
CString GetSubOperationName(uint32_t id);
// Main sub-operation of an operation code (53 Blank Check ... 69
// Unprotect); 0 for a code that is no operation.
uint32_t GetMainSubOperation(int operation);
// Flags of an entry read back from a payload, from its chip bit.
uint32_t OperationFlagsFromChipBit(uint32_t chipBit);
