// The exports of a rule plug-in, the same for every rule; the plug-in
// supplies RuleApp().
#include "CSNRuleApp.h"

#include "common/abi/SNRuleApi.h"

#include <cstring>

#define SN_RULE_EXPORT extern "C" __attribute__((visibility("default")))

// Turns the opaque handle back into the generator, and gives nullptr for a null handle, which the
// callers answer with -1. The cast is unchecked, so a handle must be one that InitSNRule wrote.
static CSNGenBase* Gen(void* handle)
{
    return handle ? &static_cast<CSNRuleApp*>(handle)->Generator() : nullptr;
}

SN_RULE_EXPORT int InitSNRule(void** handle)
{
    if (!handle) return -1;
    *handle = &RuleApp();
    return 0;
}

SN_RULE_EXPORT int SetSNCfg(void* handle, const char* cfg)
{
    CSNGenBase* gen = Gen(handle);
    return gen ? gen->SetCfg(cfg) : -1;
}

SN_RULE_EXPORT int GetSNValue(void* handle, uintptr_t wordA, uintptr_t wordB, const char* info,
                              uintptr_t valueSize, uint8_t* out, int size)
{
    CSNGenBase* gen = Gen(handle);
    if (!gen) return -1;
    // Without a buffer the generator is told of zero bytes, so a positive size never goes along
    // with a null pointer.
    if (!out && size > 0) size = 0;
    return gen->GetSNValue(wordA, wordB, info, valueSize, out, size < 0 ? 0 : size);
}

SN_RULE_EXPORT int GetErrMsg(void* handle, char* buffer, int size)
{
    CSNGenBase* gen = Gen(handle);
    if (!gen) return -1;
    const CString& text = gen->ErrMsg();
    if (text.IsEmpty()) return 1;
    // GetLength() leaves out the terminator, so 34 characters need a size of 35.
    if (!buffer || text.GetLength() >= size) return -1;
    std::memcpy(buffer, text.GetString(), size_t(text.GetLength()) + 1);
    return 0;
}

SN_RULE_EXPORT int FreeSNRule()
{
    return 0;
}
