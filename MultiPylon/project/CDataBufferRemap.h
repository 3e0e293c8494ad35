// The address remapping view of the project's data buffer; the mapping
// itself joins with the buffer-remapping work.
#pragma once

class CDataBufferRemap {
public:
    void Reset() {}
};
