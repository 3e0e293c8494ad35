// The eMMC image reader on any bytes; what it accepts must turn into file
// records. Seeds are images of the projmaker's writer.
#include "common/CSerial.h"
#include "project/CImgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    eMMCBaseConfig base;
    eMMCMakeConfig make;
    eMMCImgPartitionList parts;
    CSerial verify;
    if (CImgFile::ReadImage(data, size, base, make, parts, verify) == 0) {
        CSerial records;
        BuildFileRecords(parts, records);
    }
    return 0;
}
