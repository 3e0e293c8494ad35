#include "CChipDrvTime.h"

namespace {
const char* const kTimeNames[CChipDrvTime::kCount] = {
    "ACCESSTIME",     "PROGRAMTIME",  "ERASETIME",      "PROTECTTIME",      "UNPROTECTTIME", "LOCKSECURETIME",
    "PROGRAMTIMEOUT", "ERASETIMEOUT", "PROTECTTIMEOUT", "UNPROTECTTIMEOUT", "UNLOCKTIMEOUT"};
}

// Times are whole numbers of their unit, without an exponent.
CChipDrvTime::CChipDrvTime() : CDrvRecord(Layout{kVersion, kTimeNames, kFirstId, 0, false, "Time"}) {}
