/*
 * Derives a chip's value by encrypting its UID. SetCfg chooses the key and GetSNValue uses it; the
 * constructor sets the built-in key, so values can be made before any configuration. The result
 * depends only on the UID's numeric value and the key, so the same chip gets the same value again.
 */
#include "CSNGenAES.h"

#include "CSNRuleApp.h"
#include "CSNRuleInfo.h"
#include "HexText.h"

#include "common/platform/IniFile.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

// "MultiPylonSNRule"; every party that checks these values uses the same.
const std::array<uint8_t, 16> CSNGenAES::kDefaultKey = {0x4D, 0x75, 0x6C, 0x74, 0x69, 0x50, 0x79, 0x6C,
                                                        0x6F, 0x6E, 0x53, 0x4E, 0x52, 0x75, 0x6C, 0x65};

CSNGenAES::CSNGenAES() : m_key(kDefaultKey) {}

int CSNGenAES::SetCfg(const char* cfg)
{
    CSNGenBase::SetCfg(cfg);
    if (m_cfg.IsEmpty()) {
        m_key = kDefaultKey;
        return 0;
    }
    const CString text = IniGetString(m_cfg, "Config", "AesKey", "");
    if (text.IsEmpty()) {
        m_key = kDefaultKey;
        return 0;
    }
    std::vector<uint8_t> key;
    // 32 digits decode to exactly the 16 bytes copied below. On failure m_key keeps the key it
    // had.
    if (text.GetLength() != 32 || !HexToBytes(text.GetString(), key)) {
        return Fail("AesKey must be 32 hexadecimal digits");
    }
    std::memcpy(m_key.data(), key.data(), m_key.size());
    return 0;
}

int CSNGenAES::GetSNValue(uintptr_t, uintptr_t, const char* info, uintptr_t valueSize, uint8_t* out, int size)
{
    CSNRuleInfo block(info);
    const CSNRuleInfo::Field uid = block.Find("ID:");
    if (!uid.found) return Fail("UID or SN must be set at least one");
    const int len = int(uid.value.size());
    // This also stops a negative size before it reaches memset.
    if (size < len) return Fail("Please enlarge SNValueSize=%d, LenNeed=%d", len + 1, size);
    // Bytes after the ciphertext stay zero, and a failure from here on leaves zeros in out.
    std::memset(out, 0, size_t(size));

    // An empty or non-hexadecimal UID would give every such chip the same
    // value; it is refused.
    std::vector<uint8_t> number;
    if (!HexNumberToBytes(uid.value, number)) return Fail("UID is not a hexadecimal number: \"%s\"", uid.value.c_str());

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 16 extra are enough: 8 input bytes give 16, and 16 input
    // bytes give 32.
    std::vector<uint8_t> cipher(number.size() + 16);
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, m_key.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &n1, number.data(), int(number.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n1, &n2) != 1) {
        return Fail("AES encryption failed");
    }
    const int total = n1 + n2;
    // The earlier check counted UID characters; the ciphertext can be longer, as 8 characters make
    // 4 bytes and then 16.
    if (total > size) return Fail("Please enlarge SNValueSize=%d, LenNeed=%d", int(valueSize), total);
    std::memcpy(out, cipher.data(), size_t(total));
    return 0;
}

CSNRuleApp& RuleApp()
{
    static CSNGenAES generator;
    static CSNRuleApp app(generator);
    return app;
}
