// One pending creation property as a remote program set it: its category
// ("FileImport", "Option", ...), name and value, and for file properties
// the file number and value taken apart.
#pragma once

#include "common/platform/CString.h"

struct CreationProperty {
    CString Category;
    CString Name;
    CString Value;
    CString FileIndex;
    CString FileValue;
};
