// The address remapping view of the project's data buffer; the mapping
// itself joins with the buffer-remapping work.
#pragma once

#include "CString.h"

class CDataBufferRemap {
public:
    void Reset() {}
    // Loads the regions from a remapping XML text; 0.
    int LoadFromText(const CString&) { return 0; }
};
