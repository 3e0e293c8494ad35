// Lines of DrvShared go to the logger of the driver parameter record; a
// record without a logger drops them.
#pragma once

#include "DrvParaApi.h"

void DrvLog(const DrvPara* para, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
