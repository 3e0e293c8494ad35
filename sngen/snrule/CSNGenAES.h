// NumRuleAes' rule: the chip's UID, read as a hexadecimal number, encrypted
// with AES-128 in ECB mode with PKCS#7 padding. The key is built in unless
// the INI file that the configuration text names sets [Config] AesKey
// (32 hexadecimal digits).
#pragma once

#include "CSNGenBase.h"

#include <array>

class CSNGenAES : public CSNGenBase {
public:
    CSNGenAES();
    int SetCfg(const char* cfg) override;
    int GetSNValue(uintptr_t wordA, uintptr_t wordB, const char* info, uintptr_t valueSize, uint8_t* out,
                   int size) override;

    static const std::array<uint8_t, 16> kDefaultKey;

private:
    std::array<uint8_t, 16> m_key;
};
