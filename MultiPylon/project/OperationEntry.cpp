#include "OperationEntry.h"

CString GetSubOperationName(uint32_t id)
{
    switch (id) {
    case SUBOP_ERASE: return "Erase";
    case SUBOP_PROGRAM: return "Program";
    case SUBOP_READ: return "Read";
    case SUBOP_VERIFY: return "Verify";
    case SUBOP_BLANK: return "Blank Check";
    case SUBOP_SECURE: return "Secure";
    case SUBOP_CHECKSUM: return "Checksum Compare";
    case SUBOP_HI_VERIFY: return "High Verify";
    case SUBOP_LO_VERIFY: return "Low Verify";
    case SUBOP_PROTECT: return "Protect";
    case SUBOP_UNPROTECT: return "Unprotect";
    case SUBOP_ILLEGAL: return "Illegal";
    case SUBOP_ERASE_IF_BLANK_FAIL: return "Erase if blank check failed";
    default: return CString();
    }
}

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

uint32_t OperationFlagsFromChipBit(uint32_t chipBit)
{
    switch (chipBit) {
    case 0x40: case 0x80: case 0x2: case 0x20: case 0x1: case 0x100: case 0x8: return OPENTRY_STARTABLE;
    case 0x8000: return OPENTRY_PROTECT;
    case 0x40000: case 0x10000: return OPENTRY_STEP;
    default: return 0;
    }
}
