/*
 * Translates operation codes by fixed switches: a sub-operation id to its display text, a main
 * operation number to its principal sub-operation, and a chip bit to entry flags. Unknown input
 * gives an empty text or 0 and is not logged.
 */
#include "OperationEntry.h"
#include "common/ShownText.h"

CString GetSubOperationName(uint32_t id)
{
    switch (id) {
    case SUBOP_ERASE: return SHOWN_TEXT("Erase");
    case SUBOP_PROGRAM: return SHOWN_TEXT("Program");
    case SUBOP_READ: return SHOWN_TEXT("Read");
    case SUBOP_VERIFY: return SHOWN_TEXT("Verify");
    case SUBOP_BLANK: return SHOWN_TEXT("Blank Check");
    case SUBOP_SECURE: return SHOWN_TEXT("Secure");
    case SUBOP_CHECKSUM: return SHOWN_TEXT("Checksum Compare");
    case SUBOP_HI_VERIFY: return SHOWN_TEXT("High Verify");
    case SUBOP_LO_VERIFY: return SHOWN_TEXT("Low Verify");
    case SUBOP_PROTECT: return SHOWN_TEXT("Protect");
    case SUBOP_UNPROTECT: return SHOWN_TEXT("Unprotect");
    case SUBOP_ILLEGAL: return SHOWN_TEXT("Illegal");
    case SUBOP_ERASE_IF_BLANK_FAIL: return SHOWN_TEXT("Erase if blank check failed");
    default: return CString();
    }
}

// High and low verify, checksum compare and erase after a failed blank check are never returned
// here, as no operation number maps to them.
uint32_t GetMainSubOperation(int operation)
{
    switch (operation) {
    case 53: return SUBOP_BLANK;
    case 61: return SUBOP_READ;
    case 63: return SUBOP_SECURE;
    case 64: return SUBOP_PROTECT;
    case 65: return SUBOP_ERASE;
    case 66: return SUBOP_PROGRAM;
    case 67: return SUBOP_VERIFY;
    case 68: return SUBOP_ILLEGAL;
    case 69: return SUBOP_UNPROTECT;
    default: return 0;
    }
}

// The whole value is compared, so pass one bit at a time: 0x3 gives 0, although 0x1 and 0x2 are
// both startable.
uint32_t OperationFlagsFromChipBit(uint32_t chipBit)
{
    switch (chipBit) {
    case 0x40: case 0x80: case 0x2: case 0x20: case 0x1: case 0x100: case 0x8: return OPENTRY_STARTABLE;
    case 0x8000: return OPENTRY_PROTECT;
    case 0x40000: case 0x10000: return OPENTRY_STEP;
    default: return 0;
    }
}
