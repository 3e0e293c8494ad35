/*
 * Derives a 16-byte value by hashing two configured keys and the chip's UID. The keys start empty,
 * so SetCfg must succeed once before GetSNValue can give a value.
 */
#include "CSNGenMD5.h"

#include "CSNRuleApp.h"
#include "CSNRuleInfo.h"

#include "common/platform/IniFile.h"

#include <openssl/evp.h>

#include <string>

int CSNGenMD5::SetCfg(const char* cfg)
{
    CSNGenBase::SetCfg(cfg);
    // A failed configuration keeps the keys of the last good one.
    const CString key1 = IniGetString(m_cfg, "Config", "Key1", kDefaultKey1);
    if (key1.IsEmpty()) return Fail("Key1 is empty in %s", m_cfg.GetString());
    const CString key2 = IniGetString(m_cfg, "Config", "Key2", kDefaultKey2);
    if (key2.IsEmpty()) return Fail("Key2 is empty in %s", m_cfg.GetString());
    // Stored only after both have passed, so the pair never mixes an old key with a new one.
    m_key1 = key1;
    m_key2 = key2;
    return 0;
}

int CSNGenMD5::GetSNValue(uintptr_t, uintptr_t, const char* info, uintptr_t, uint8_t* out, int size)
{
    // EVP_Digest writes 16 bytes for MD5 without being told the buffer's size.
    if (size != 16) return Fail("SNGenGetSNValue: SNValueSize Must Be 16 Bytes");
    if (m_key1.IsEmpty() || m_key2.IsEmpty()) {
        return Fail("SNGenGetSNValue: Key1 or Key2 is not specified, Please assign first");
    }
    CSNRuleInfo block(info);
    const CSNRuleInfo::Field uid = block.Find("ID:");
    if (!uid.found || uid.value.size() > 8) return Fail("Can't Find UID");

    std::string data = std::string(m_key1.GetString()) + m_key2.GetString() + uid.value;
    // The zero is part of the hashed data: with both default keys and an 8-character UID, 10 + 10
    // + 8 + 1 = 29 bytes.
    data.push_back('\0');
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr) != 1 || n != 16) {
        return Fail("MD5 failed");
    }
    return 0;
}

CSNRuleApp& RuleApp()
{
    static CSNGenMD5 generator;
    static CSNRuleApp app(generator);
    return app;
}
