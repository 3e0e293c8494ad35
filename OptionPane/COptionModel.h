// The settings of the Device Option dialog without its windows: the checks
// before an operation, the address range, the checksum type, the operation
// list with its flows, and the driver voltages and times; the defaults a
// chip's operation mask gives, and the option dump.
#pragma once

#include "OptOperation.h"
#include "common/abi/ChipInfoRecord.h"

class CLogMsg;
struct OptDlgPara;

class COptionModel {
public:
    // Option flag bits.
    static constexpr uint32_t kInsertion = 0x1, kPinCheck = 0x2, kAutoSensing = 0x4, kMasterCopy = 0x8;

    // Defaults of a chip found in the database (voltages and times cleared).
    void ApplyChipDefaults(const ChipInfoRecord& chip);
    static OptOperationList DefaultOperations(uint32_t mask);

    // The names the operation list box offers ("Program", "Read", "Erase",
    // "Verify", "Secure", in list order).
    std::vector<CString> PageOperations() const;
    // Names of the flow of the operation named so, looked up by command code.
    std::vector<CString> FlowNames(const CString& operation) const;
    OptOperation* Find(const CString& name);

    void Dump(CLogMsg* logger, const OptDlgPara* para) const;
    void DumpFlows(CLogMsg* logger) const;
    void DumpVoltages(CLogMsg* logger) const;
    void DumpTimes(CLogMsg* logger) const;

    // Volts typed in the driver parameter dialog to units of 10 mV, rounded
    // to the nearest unit (halves up).
    static uint32_t VoltsToUnits(float volts);

    ChipInfoRecord chip{};
    uint32_t checkId = 0;
    uint32_t flags = 0;
    uint64_t start = 0, end = 0;
    OptOperationList operations;
    CString checksumText;
    uint32_t checksumIndex = 0;
    uint32_t voltages[10][3] = {};
    uint32_t times[11][3] = {};
};

extern const char* const kVoltageNames[10];
extern const char* const kTimeNames[11];
extern const char* const kTimeUnits[11];
