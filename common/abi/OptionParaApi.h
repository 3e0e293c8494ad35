// What the main program shares with OptionPane: the parameter record of
// ShowOptionDlg. Built by the same toolchain on LP64; offsets pinned below.
#pragma once

#include "common/abi/ChipInfoRecord.h"

#include <cstddef>
#include <cstdint>

class CLogMsg;

struct OptDlgPara;
using OptChipInfoCallback = int (*)(OptDlgPara* para, ChipInfoRecord* info);

// Texts are zero-terminated in the local code page; OptionPane writes the
// chip name, adapter name and checksum library path when it loads an
// option file.
struct OptDlgPara {
    CLogMsg* logger;                  // option dump and load messages
    OptChipInfoCallback chipInfo;     // 0 when the chip was found
    const char* programVersion;
    char chipName[128];
    char adapterName[128];
    char checksumPath[260];           // the chip checksum library
};
static_assert(offsetof(OptDlgPara, chipName) == 24 && offsetof(OptDlgPara, adapterName) == 152 &&
              offsetof(OptDlgPara, checksumPath) == 280 && sizeof(OptDlgPara) == 544);

extern "C" {
using PFN_ShowOptionDlg = int (*)(OptDlgPara* para);
using PFN_GetOptionDlgDefValue = int (*)();
}
