// NumRuleDemo's rule: the value is the chip's UID text and its serial text,
// each zero-terminated, one after the other.
#pragma once

#include "CSNGenBase.h"

class CSNGenSample : public CSNGenBase {
public:
    int GetSNValue(uintptr_t wordA, uintptr_t wordB, const char* info, uintptr_t valueSize, uint8_t* out,
                   int size) override;
};
