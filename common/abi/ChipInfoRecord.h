// The chip information record that the main program's chip-information
// callback fills from the chip database for the chip and adapter named in a
// DrvShared or OptionPane parameter record. The libraries create it empty;
// OptionPane reads the chip size, the operation mask and the chip word,
// DrvShared reads nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ChipInfoRecord {
    int32_t id;
    char texts[13][128];       // names, vendor, package and paths as the database keeps them
    uint32_t chipSize;         // bytes; the option dialog offers end address chipSize - 1
    uint32_t operationMask;    // which operations and checks the chip offers (ChipOpMask)
    uint32_t chipWord;         // stored first in option files and restored unchanged
    uint32_t algorithm;
    uint32_t reserved[4];
    char extraTexts[2][260];
};
static_assert(offsetof(ChipInfoRecord, chipSize) == 4 + 13 * 128);
static_assert(offsetof(ChipInfoRecord, extraTexts) == 1700 && sizeof(ChipInfoRecord) == 2220);

// Operation-mask bits of a chip.
namespace ChipOpMask {
constexpr uint32_t kRead = 0x1, kProgram = 0x2, kIllegal = 0x8, kVerify = 0x20, kErase = 0x40,
                   kBlank = 0x80, kSecure = 0x100, kInsertion = 0x400, kCheckId = 0x1000,
                   kProtect = 0x8000, kChecksum = 0x10000, kMasterCopy = 0x20000, kHiLoVcc = 0x40000,
                   kInsertionOff = 0x100000, kPinCheck = 0x4000000;
}
