// A generator plug-in of the build loaded from a program folder of the
// test's own (<folder>/sngen/<name>.so), so that its configuration file, log
// files and state belong to the test.
#pragma once

#include "common/abi/SNPlugApi.h"
#include "common/platform/DynLib.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

struct GenPlug {
    explicit GenPlug(const std::string& name) : dir("genplug")
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        // The plug-in copy, the files of Cfg() and the logs that Logs() reads all share this
        // folder, so it has to exist before the copy.
        std::filesystem::create_directories(dir / "sngen");
        std::error_code ec;
        std::filesystem::copy_file(std::string(bin ? bin : ".") + "/sngen/" + name + ".so",
                                   dir / ("sngen/" + name + ".so"), ec);
        module = ec ? nullptr : LoadLibrary((dir / ("sngen/" + name + ".so")).c_str());
        if (!module) return;
        create = GetProc<SNCreateWindowFn>(module, "SNCreateWindow");
        destroy = GetProc<SNDestroyWindowFn>(module, "SNDestroyWindow");
        init = GetProc<SNInitCtrlsValueFn>(module, "SNInitCtrlsValue");
        get = GetProc<SNGetCtrlsValueFn>(module, "SNGetCtrlsValue");
        preLoad = GetProc<SNPreLoadFn>(module, "SNPreLoad");
        query = GetProc<SNQueryFn>(module, "SNQuery");
        tell = GetProc<SNTellResultFn>(module, "SNTellResult");
        // The context points into this object's own array, so a GenPlug must not be copied or
        // moved after construction.
        ctx.Blob = blob;
        ctx.Capacity = sizeof blob;
    }
    ~GenPlug()
    {
        // The window goes first, while its code is still loaded; DialogObject is null if Open()
        // never succeeded, and then there is nothing to destroy.
        if (ctx.DialogObject && destroy) destroy(&ctx);
        if (module) FreeLibrary(module);
    }
    bool Ok() const { return module && create && destroy && init && get && preLoad && query && tell; }
    // Ok() is tested first, so a null create is never called.
    bool Open() { return Ok() && create(&ctx, SNRect{}) == 1; }

    std::string Cfg(const std::string& file, const std::string& text) { return dir.File("sngen/" + file, text); }

    // The record of an index, regrowing the buffer as the host does.
    int Record(uint32_t index, std::vector<uint8_t>& out, int first = 16)
    {
        out.assign(size_t(first), 0);
        int size = first;
        int r = query(&ctx, index, out.data(), &size);
        // A result of -2 means the buffer was too small and size now holds the need. A record of
        // 20 bytes fails with 16, then the same index is asked again with 20.
        if (r == -2) {
            out.assign(size_t(size), 0);
            r = query(&ctx, index, out.data(), &size);
        }
        // On success out is cut to the record's length; on failure it keeps the buffer size, so
        // check the result before reading it.
        if (r >= 0) out.resize(size_t(r));
        return r;
    }

    // Every log file the plug-in wrote, joined.
    std::string Logs() const
    {
        std::string all;
        // The directory order is unspecified, so search the joined text but do not rely on which
        // log comes first.
        for (const auto& e : std::filesystem::directory_iterator(dir / "sngen")) {
            if (e.path().extension() == ".txt") all += support::ReadFile(e.path().string());
        }
        return all;
    }

    support::TempDir dir;
    HMODULE module = nullptr;
    SNCreateWindowFn create = nullptr;
    SNDestroyWindowFn destroy = nullptr;
    SNInitCtrlsValueFn init = nullptr;
    SNGetCtrlsValueFn get = nullptr;
    SNPreLoadFn preLoad = nullptr;
    SNQueryFn query = nullptr;
    SNTellResultFn tell = nullptr;
    SNPlugCtx ctx{};
    uint8_t blob[512] = {};
};

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    // The caller must make sure that four bytes exist from at. Each byte is widened before its
    // shift, since a byte of 0x80 or more moved by 24 would overflow a signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint64_t Le64(const std::vector<uint8_t>& b, size_t at)
{
    // The low word comes first: F0 01 followed by six zeros gives 0x1F0.
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;
}
