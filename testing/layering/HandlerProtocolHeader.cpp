#include "common/CModBus.h"
#include "common/HexLine.h"
#include "common/ModbusCrc16.h"
