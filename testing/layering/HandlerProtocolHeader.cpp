#include "automation/CModBus.h"
#include "automation/HexLine.h"
#include "automation/ModbusCrc16.h"
