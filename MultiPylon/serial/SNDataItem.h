// The serial-number item of one programmed socket: its record (first data
// block), a second block for the server, its SN index and its database row.
#pragma once

#include "SNTableRecord.h"

#include <cstdint>
#include <vector>

struct SNDataItem {
    std::vector<uint8_t> block1;   // the socket's serial-number record
    std::vector<uint8_t> block2;
    int32_t index = -1;
    SNTableRecord info;
};
