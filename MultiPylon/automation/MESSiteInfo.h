// One product waiting on a site under the Pelkor MES: what the operator
// scanned and, once the MES has answered, the project chosen for it.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

struct MESSiteInfo {
    CString sn;             // product serial number or work order as scanned
    CString toolCode;       // fixture code, the MES's second request field
    CString barcode2;       // second barcode, may be empty
    CString siteAlias;      // the table's key
    CString projectPath;    // local project file for this product
    uint64_t checksum = 0;  // project checksum from the MES
    CString productInfo;
    CString projectName;    // project file name from the MES
    CString checksumText;   // low 32 bits of the checksum as "%08X"
};
