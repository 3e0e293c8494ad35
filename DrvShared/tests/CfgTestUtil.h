// A logger that keeps the lines DrvShared and OptionPane print, and a
// driver parameter record for the tests.
#pragma once

#include "DrvShared/DataPaneInfoList.h"
#include "DrvShared/DrvParaApi.h"
#include "support/LineLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cfgtest {

using LineLog = support::LineLog;

// A zeroed record with a logger and an empty user-buffer-write list.
struct Para {
    Para()
    {
        std::memset(&p, 0, sizeof p);
        p.logger = &log;
        p.dataPaneInfo = &list;
    }
    ~Para() { FreeDataPaneList(list); }
    DrvPara p;
    LineLog log;
    DataPaneInfoList list;
};

} // namespace cfgtest
