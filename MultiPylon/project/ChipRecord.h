// One chip as the program keeps it: the row of the chip database for a chip
// name and an adapter, joined with its names. Value semantics.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CSerial;

struct ChipRecord {
    uint32_t id = 0;
    CString name;
    CString manufacture;
    CString adapter;
    CString adapter2;
    CString adapter3;
    CString package;
    CString chipType;
    CString algoFile;
    CString fpgaFile;
    CString fpgaFile2;
    CString appFile;
    CString spcFile;
    CString mstkFile;
    uint32_t buffSize = 0;         // low 32 bits of the buffer size
    CString chipInfo;
    CString buffInfo;
    uint32_t debug = 0;
    uint32_t opCfgMask = 0;        // bit 30 word addressing, bit 31 big-endian
    uint32_t version = 0;
    CString modifyInfo;
    uint32_t devId = 0;
    uint32_t drvParam = 0;
    uint32_t sectorSize = 0;
    CString helpFile;
    uint32_t progType = 0;         // bits 24-31: chip class, 3 = eMMC
    uint32_t adapterAttr = 0;
    uint32_t buffSizeHigh = 0;     // high 32 bits of the buffer size

    static constexpr uint32_t kClassEMMC = 3;

    void Reset() { *this = ChipRecord(); }
    uint64_t GetBuffSize() const { return uint64_t(buffSizeHigh) << 32 | buffSize; }
    bool IsEMMC() const { return (progType >> 24) == kClassEMMC; }

    // The CHIPDATA payload (also the chip-data command's payload): the stream
    // is emptied, then the 19 fields written. Returns 1; stream failures throw.
    int Serial(CSerial& out) const;
    // Reads fields 1 to 18 and the 19th only when bytes remain. Returns 1;
    // a short payload throws the stream's exception.
    int SerialIn(CSerial& in);
};

using ChipRecordList = std::vector<ChipRecord>;

// The first three columns of one adapter row.
struct AdapterRow {
    uint32_t id = 0;
    CString name;
    uint32_t attr = 0;
};
