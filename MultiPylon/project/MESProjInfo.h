// The five texts that identify a project in the workbook-based MES types, in
// the order the work-order break point stores them.
#pragma once

#include "common/platform/CString.h"

struct MESProjInfo {
    CString MachineCode;     // 整机编码 of the product
    CString BarcodeFeature;  // the part of a product barcode that selects the project
    CString SoftwareCode;    // 软件编码: the project's folder under the project root
    CString ProjectFileName; // relative to the software code's folder
    CString Checksum;        // the project checksum text as the workbook gives it
};
