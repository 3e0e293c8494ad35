/*
 * Writes and reads a chip record as a flat run of fields. The order is the format, so both methods
 * must change together. Fields outside the list, such as id and sectorSize, are not carried.
 */
#include "ChipRecord.h"

#include "common/CSerial.h"

int ChipRecord::Serial(CSerial& out) const
{
    out.Clear();
    out << name << chipType << package << manufacture << adapter << chipInfo << buffInfo;
    out << buffSize << version << opCfgMask << devId << drvParam;
    out << algoFile << fpgaFile << appFile << fpgaFile2;
    out << progType << adapterAttr << buffSizeHigh;
    return 1;
}

int ChipRecord::SerialIn(CSerial& in)
{
    in >> name >> chipType >> package >> manufacture >> adapter >> chipInfo >> buffInfo;
    in >> buffSize >> version >> opCfgMask >> devId >> drvParam;
    in >> algoFile >> fpgaFile >> appFile >> fpgaFile2;
    in >> progType >> adapterAttr;
    // Older payloads end before the high half of the buffer size.
    if (in.GetLength() > 0) in >> buffSizeHigh;
    // After a short payload buffSizeHigh keeps its earlier value.
    return 1;
}
