// A rule plug-in of the program folder, loaded from a private copy so that
// every test starts with the library's one generator fresh.
#pragma once

#include "common/abi/SNRuleApi.h"
#include "common/platform/DynLib.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct RuleLib {
    explicit RuleLib(const std::string& name)
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        const std::string from = std::string(bin ? bin : ".") + "/sngen/snrule/" + name + ".so";
        const std::string copy = dir / (name + ".so");
        // The error_code form keeps a missing plug-in from throwing; module then stays null and
        // Ok() turns false.
        std::error_code ec;
        std::filesystem::copy_file(from, copy, ec);
        module = ec ? nullptr : LoadLibrary(copy.c_str());
        if (!module) return;
        init = GetProc<InitSNRuleFn>(module, "InitSNRule");
        setCfg = GetProc<SetSNCfgFn>(module, "SetSNCfg");
        value = GetProc<GetSNValueFn>(module, "GetSNValue");
        errMsg = GetProc<GetErrMsgFn>(module, "GetErrMsg");
        freeRule = GetProc<FreeSNRuleFn>(module, "FreeSNRule");
        if (init) init(&handle);
    }
    ~RuleLib()
    {
        // This must come before FreeLibrary, because freeRule points into the module.
        if (freeRule) freeRule();
        if (module) FreeLibrary(module);
    }
    bool Ok() const { return handle && setCfg && value && errMsg && freeRule; }

    // GetSNValue over a block built from the fields; out holds `size` bytes.
    int Value(const std::vector<std::string>& fields, int size, std::vector<uint8_t>& out, uintptr_t valueSize = 0)
    {
        std::string info;
        // Each field ends in a zero byte and one more closes the block: {"ID:9"} becomes ID:9 and
        // two zeros, an empty list a single zero.
        for (const std::string& f : fields) info += f + '\0';
        info += '\0';
        // The 0xEE fill lets a test tell bytes the rule wrote from bytes it left alone.
        out.assign(size_t(size), 0xEE);
        return value(handle, 0, 0, info.data(), valueSize, out.data(), size);
    }
    std::string Error()
    {
        char buf[256] = {};
        // A text that does not fit the 256 bytes gives "" here, the same as no error at all.
        return errMsg(handle, buf, sizeof buf) == 0 ? buf : "";
    }

    // Outlives the destructor's body, so the library is unloaded before its folder object goes.
    support::TempDir dir{"snrule"};
    HMODULE module = nullptr;
    void* handle = nullptr;
    InitSNRuleFn init = nullptr;
    SetSNCfgFn setCfg = nullptr;
    GetSNValueFn value = nullptr;
    GetErrMsgFn errMsg = nullptr;
    FreeSNRuleFn freeRule = nullptr;
};

inline std::string Hex(const std::vector<uint8_t>& bytes, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    // Stops at the shorter of n and the vector, so a large n is harmless: {0x0A, 0xFF} with n = 1
    // gives "0a".
    for (size_t i = 0; i < n && i < bytes.size(); ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}
