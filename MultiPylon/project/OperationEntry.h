// The operations a project offers with the step sequence each runs. The
// codes and the sequences join with the chip-options work.
#pragma once

#include "CString.h"

#include <cstdint>
#include <list>
#include <vector>

enum : uint32_t {
    SUBOP_ERASE = 0x8003,
    SUBOP_PROGRAM = 0x8004,
    SUBOP_READ = 0x8005,
    SUBOP_VERIFY = 0x8006,
    SUBOP_BLANK = 0x8012,
    SUBOP_SECURE = 0x8013,
    SUBOP_ILLEGAL = 0x801F,
};

constexpr uint32_t OPENTRY_OFFERED = 2;     // bit shown in the operation lists

struct OperationEntry {
    uint32_t id = 0;        // main sub-operation id
    uint32_t chipBit = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
    CString name;
    std::vector<uint32_t> steps;
};
using OperationList = std::list<OperationEntry>;
