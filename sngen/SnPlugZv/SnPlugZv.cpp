// SnPlugZv: a generator that takes a MAC address for each chip from a web
// service and writes it at the configured address; each chip's production
// record goes to the upload server over TCP, or to the cache folder.
#include "CDlgSNCustom.h"

#include "common/abi/SNPlugApi.h"
#include "plugkit/PlugWindow.h"

#include <cstring>

#define SNPLUG_EXPORT extern "C" __attribute__((visibility("default")))

static CDlgSNCustom* Dlg(SNPlugCtx* ctx) { return plugkit::WindowOf<CDlgSNCustom>(ctx); }

SNPLUG_EXPORT int SNGetCapability() { return 1; }

SNPLUG_EXPORT int SNCreateWindow(SNPlugCtx* ctx, SNRect) { return plugkit::CreatePlugWindow<CDlgSNCustom>(ctx); }

SNPLUG_EXPORT int SNDestroyWindow(SNPlugCtx* ctx) { return plugkit::DestroyPlugWindow<CDlgSNCustom>(ctx); }

SNPLUG_EXPORT int SNShowWindow(SNPlugCtx* ctx, int show) { return plugkit::ShowPlugWindow<CDlgSNCustom>(ctx, show); }

SNPLUG_EXPORT int SNInitCtrlsValue(SNPlugCtx* ctx)
{
    // Every setting comes from the configuration file; the blob holds none.
    return Dlg(ctx) ? 1 : 0;
}

SNPLUG_EXPORT int SNGetCtrlsValue(SNPlugCtx* ctx)
{
    if (!Dlg(ctx)) return -1;
    const uint8_t blob[4] = {1, 0, 0, 0};   // u32 1
    ctx->Length = sizeof blob;
    if (!ctx->Blob) return -3;
    if (ctx->Capacity < sizeof blob) return -2;
    std::memcpy(ctx->Blob, blob, sizeof blob);
    return 0;
}

SNPLUG_EXPORT int SNPreLoad(SNPlugCtx* ctx)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    if (!dlg) return -1;
    dlg->PreLoad();
    return 0;
}

SNPLUG_EXPORT int SNQuery(SNPlugCtx* ctx, uint32_t index, uint8_t* buffer, int* size)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    if (!dlg || index == 0) return -1;
    return dlg->Query(index, buffer, size);
}

SNPLUG_EXPORT int SNTellResult(SNPlugCtx* ctx, uint32_t index, int result)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    if (!dlg || index == 0) return -1;
    dlg->TellResult(index, result);
    return 0;
}

SNPLUG_EXPORT int SNCheckNeedTobeReuse(SNPlugCtx*) { return 0; }
