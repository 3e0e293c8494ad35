// The PLC link's settings record as the factory builds it from [EProtocal].
#pragma once

#include <cstdint>

struct PlcSettings {
    int32_t port = 0;          // COM port number of the PLC
    int32_t baud = 9600;
    int32_t actControl = 8;    // the control's option (not passed on)
    int32_t dumpEn = 0;        // trace lines of the register operations
    int32_t timeout = 10000;   // the control's timeout in ms
    int32_t spare[2] = {0, 0};
};
