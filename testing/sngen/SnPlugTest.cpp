// SnPlugTest: a serial-number generator for the tests, the demo and the
// benchmarks. Its records are deterministic: one group per record (or as
// many as the settings say) at the configured address, holding the index
// (plus the settings' offset) in decimal, zero-padded to the configured
// size. The settings blob
// (SnPlugTestBlob.h) also scripts failing indexes, a buffer-size answer
// (-2), the reuse answer and the scan mode's UID flag. Built under other
// names it stands for the generators the host treats specially ("SNScan",
// "SNStep", "SNDirFiles") or lacks exports (SNPT_NO_QUERY, SNPT_LEAN).
//
// Given a parent window it shows its settings in a window of the library
// sngen/ui/SnPlugTestWin.so (loaded only then, so that hosts without a
// screen never load Qt); without one it keeps its settings alone.
//
// It writes no more into a query buffer than the size it is given.
#include "common/abi/SNPlugApi.h"
#include "SnPlugTestBlob.h"
#include "SnPlugTestWin.h"

#include <cstring>
#include <dlfcn.h>
#include <new>
#include <string>

#define SNPT_EXPORT extern "C" __attribute__((visibility("default")))

SNPT_EXPORT int SNGetCapability(void) { return 1; }

namespace {
// The settings window's library and the window, while there is one.
struct Window {
    void* library = nullptr;
    void* window = nullptr;
    SnptWinFillFn fill = nullptr;
    SnptWinReadFn read = nullptr;
    SnptWinShowFn show = nullptr;
    SnptWinDestroyFn destroy = nullptr;

    // The window inside parent, from the library beside this generator.
    bool Open(void* parent, const sngen::TestBlob& blob, int* width, int* height)
    {
        Dl_info self{};
        if (!dladdr(reinterpret_cast<void*>(&SNGetCapability), &self) || !self.dli_fname) return false;
        std::string path = self.dli_fname;
        path = path.substr(0, path.rfind('/') + 1) + "ui/SnPlugTestWin.so";
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        auto create = reinterpret_cast<SnptWinCreateFn>(dlsym(library, "SnptWinCreate"));
        fill = reinterpret_cast<SnptWinFillFn>(dlsym(library, "SnptWinFill"));
        read = reinterpret_cast<SnptWinReadFn>(dlsym(library, "SnptWinRead"));
        show = reinterpret_cast<SnptWinShowFn>(dlsym(library, "SnptWinShow"));
        destroy = reinterpret_cast<SnptWinDestroyFn>(dlsym(library, "SnptWinDestroy"));
        if (create && fill && read && show && destroy) window = create(parent, &blob, width, height);
        if (!window) Close();
        return window != nullptr;
    }
    void Close()
    {
        if (window && destroy) destroy(window);
        window = nullptr;
        if (library) dlclose(library);
        library = nullptr;
    }
};

struct Settings {
    sngen::TestBlob blob;
    uint32_t scanned = 0;      // scan mode: sockets with a scanned number ready
    uint32_t uidSet = 0;       // scan mode: sockets whose UID was handed over
    Window window;

    ~Settings() { window.Close(); }
};

Settings* Of(SNPlugCtx* ctx) { return ctx ? static_cast<Settings*>(ctx->DialogObject) : nullptr; }

[[maybe_unused]] void Put(uint8_t*& p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) *p++ = uint8_t(v >> (8 * i));
}
} // namespace

SNPT_EXPORT int SNCreateWindow(SNPlugCtx* ctx, SNRect)
{
    if (!ctx) return 0;
    if (!ctx->DialogObject) ctx->DialogObject = new (std::nothrow) Settings();
    Settings* s = Of(ctx);
    if (!s) return 0;
    ctx->X = 0;
    ctx->Y = 0;
    ctx->Width = 320;
    ctx->Height = 200;
    // A parent asks for the window; one already made stays.
    if (ctx->Parent && !s->window.window && !s->window.Open(ctx->Parent, s->blob, &ctx->Width, &ctx->Height))
        return 0;
    return 1;
}

SNPT_EXPORT int SNDestroyWindow(SNPlugCtx* ctx)
{
    if (!ctx) return 1;
    delete Of(ctx);
    ctx->DialogObject = nullptr;
    return 1;
}

SNPT_EXPORT int SNShowWindow(SNPlugCtx* ctx, int show)
{
    Settings* s = Of(ctx);
    if (!s) return 0;
    if (s->window.window) s->window.show(s->window.window, show);
    return 1;
}

SNPT_EXPORT int SNInitCtrlsValue(SNPlugCtx* ctx)
{
    Settings* s = Of(ctx);
    if (!s) return 0;
    s->blob = sngen::TestBlob();
    if (ctx->Length >= sizeof(sngen::TestBlob) && ctx->Blob) {
        sngen::TestBlob b;
        std::memcpy(&b, ctx->Blob, sizeof b);
        if (b.magic != sngen::TestBlob::kMagic || b.failCount > 16) return 0;
        s->blob = b;
    } else if (ctx->Length >= 9 && ctx->Blob && ctx->Blob[0] == 1) {
        // The settings of an old step record as a project's record converts
        // them (u8 1, u64 start, ...): its numbers begin at its start, so
        // that two records give numbers of their own.
        uint64_t start = 0;
        for (int i = 0; i < 8; ++i) start |= uint64_t(ctx->Blob[1 + i]) << (8 * i);
        s->blob.offset = start > 0 && start <= 0xFFFFFFFFull ? uint32_t(start - 1) : 0;
    }
    ctx->Flags = s->blob.needUID ? SN_FLAG_NEED_UID : 0;
    if (s->window.window) s->window.fill(s->window.window, &s->blob);
    return 1;
}

SNPT_EXPORT int SNGetCtrlsValue(SNPlugCtx* ctx)
{
    Settings* s = Of(ctx);
    if (!s) return -1;
    if (s->window.window) {
        sngen::TestBlob edited = s->blob;
        if (!s->window.read(s->window.window, &edited)) return -1;
        s->blob = edited;
        ctx->Flags = s->blob.needUID ? SN_FLAG_NEED_UID : 0;
    }
    const uint32_t need = sizeof(sngen::TestBlob);
    if (!ctx->Blob) {
        ctx->Length = need;
        return -3;
    }
    if (ctx->Capacity < need) {
        ctx->Length = need;
        return -2;
    }
    std::memcpy(ctx->Blob, &s->blob, need);
    ctx->Length = need;
    return 0;
}

#ifndef SNPT_NO_QUERY
SNPT_EXPORT int SNQuery(SNPlugCtx* ctx, uint32_t index, uint8_t* buffer, int* size)
{
    Settings* s = Of(ctx);
    if (!s || index == 0 || !buffer || !size || *size < 0) return -1;
    const sngen::TestBlob& b = s->blob;
    for (uint32_t i = 0; i < b.failCount && i < 16; ++i)
        if (b.fail[i] == index) return -1;
    if (b.needSize && (b.alwaysRegrow || uint32_t(*size) < b.needSize)) {
        *size = int(b.needSize);
        return -2;
    }
    const uint64_t length = 4 + uint64_t(b.groups) * (12 + uint64_t(b.size));
    if (length > uint64_t(*size)) {
        *size = int(length);
        return -2;
    }
    uint8_t* p = buffer;
    Put(p, b.groups, 4);
    const auto data = sngen::TestRecordData(index + b.offset, b.size);
    for (uint32_t g = 0; g < b.groups; ++g) {
        Put(p, b.address + uint64_t(g) * b.size, 8);
        Put(p, b.size, 4);
        if (b.size) std::memcpy(p, data.data(), b.size);
        p += b.size;
    }
    return int(length);
}
#endif

#ifndef SNPT_LEAN
SNPT_EXPORT int SNGetObjData(SNPlugCtx*) { return 0; }

SNPT_EXPORT int SNTellResult(SNPlugCtx* ctx, uint32_t index, int)
{
    return Of(ctx) && index != 0 ? 0 : -1;
}

SNPT_EXPORT int SNPreLoad(SNPlugCtx* ctx) { return Of(ctx) ? 0 : -1; }

SNPT_EXPORT int SNCheckNeedTobeReuse(SNPlugCtx* ctx)
{
    Settings* s = Of(ctx);
    return s ? int(s->blob.reuse) : 1;
}
#endif

#ifdef SNPT_SCAN
SNPT_EXPORT int SNFetchScanned(SNPlugCtx* ctx, uint32_t, uint8_t*, uint32_t)
{
    Settings* s = Of(ctx);
    if (!s || ctx->Socket >= 32) return -1;
    s->scanned |= 1u << ctx->Socket;
    return 0;
}

#ifndef SNPT_NO_UID
SNPT_EXPORT int SNSetUID(SNPlugCtx* ctx, uint32_t, const uint8_t* uid, uint32_t length)
{
    Settings* s = Of(ctx);
    if (!s || !uid || length == 0 || ctx->Socket >= 32) return -1;
    s->uidSet |= 1u << ctx->Socket;
    return 0;
}
#endif
#endif
