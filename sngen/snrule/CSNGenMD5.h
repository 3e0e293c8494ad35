// NumRuleMd5's rule: the MD5 of Key1, Key2 and the chip's UID text with its
// terminating zero. The configuration text is the path of an INI file whose
// [Config] holds Key1 and Key2; a key the file lacks takes its built-in
// default.
#pragma once

#include "CSNGenBase.h"

class CSNGenMD5 : public CSNGenBase {
public:
    int SetCfg(const char* cfg) override;
    int GetSNValue(uintptr_t wordA, uintptr_t wordB, const char* info, uintptr_t valueSize, uint8_t* out,
                   int size) override;

    static constexpr const char* kDefaultKey1 = "3141592653";
    static constexpr const char* kDefaultKey2 = "2718281828";

private:
    CString m_key1;
    CString m_key2;
};
