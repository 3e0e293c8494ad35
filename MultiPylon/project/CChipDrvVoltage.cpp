#include "CChipDrvVoltage.h"

namespace {
const char* const kVoltageNames[CChipDrvVoltage::kCount] = {"VCCR", "VCCE", "VCCP", "VIH",  "VOH",
                                                            "VCCS", "VCCH", "VCCL", "VPP1", "VPP2"};
}

// Volts are read as exact decimals and kept in hundredths.
CChipDrvVoltage::CChipDrvVoltage() : CDrvRecord(Layout{kVersion, kVoltageNames, 0, 2, true, "Voltage"}) {}
