// SnPlugQrw: a generator that fetches each chip's key file of a production
// batch from the customer's web services and writes it at the start
// address; a programmed key is reported complete.
#include "CDlgSNCustom.h"

#include "common/abi/SNPlugApi.h"
#include "plugkit/PlugWindow.h"

#include <cstring>

// C linkage keeps the names unmangled so that the host can look them up, and default visibility
// exports them even from a build that hides its symbols.
#define SNPLUG_EXPORT extern "C" __attribute__((visibility("default")))

static CDlgSNCustom* Dlg(SNPlugCtx* ctx) { return plugkit::WindowOf<CDlgSNCustom>(ctx); }

SNPLUG_EXPORT int SNGetCapability() { return 1; }

SNPLUG_EXPORT int SNCreateWindow(SNPlugCtx* ctx, SNRect) { return plugkit::CreatePlugWindow<CDlgSNCustom>(ctx); }

SNPLUG_EXPORT int SNDestroyWindow(SNPlugCtx* ctx) { return plugkit::DestroyPlugWindow<CDlgSNCustom>(ctx); }

SNPLUG_EXPORT int SNShowWindow(SNPlugCtx* ctx, int show) { return plugkit::ShowPlugWindow<CDlgSNCustom>(ctx, show); }

SNPLUG_EXPORT int SNInitCtrlsValue(SNPlugCtx* ctx)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    if (!dlg) return 0;
    // A length beyond the capacity, such as 40 in a blob of 32, counts as no blob: InitCtrls then
    // keeps the settings and only fills the controls.
    const uint32_t length = ctx->Blob && ctx->Length <= ctx->Capacity ? ctx->Length : 0;
    dlg->InitCtrls(ctx->Blob, length);
    return 1;
}

SNPLUG_EXPORT int SNGetCtrlsValue(SNPlugCtx* ctx)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    std::vector<uint8_t> blob;
    if (!dlg || !dlg->ReadCtrls(blob)) return -1;
    // Set before the two checks below, so a host that gets -3 or -2 knows the size to provide. Its
    // next call runs ReadCtrls again.
    ctx->Length = uint32_t(blob.size());
    if (!ctx->Blob) return -3;
    if (ctx->Capacity < blob.size()) return -2;
    std::memcpy(ctx->Blob, blob.data(), blob.size());
    return 0;
}

SNPLUG_EXPORT int SNPreLoad(SNPlugCtx* ctx)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    if (!dlg) return -1;
    dlg->PreLoad();
    // Also 0 when PreLoad found no usable configuration; that shows later, as -1 from SNQuery.
    return 0;
}

SNPLUG_EXPORT int SNQuery(SNPlugCtx* ctx, uint32_t index, uint8_t* buffer, int* size)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    // Indexes count from 1; 0 is refused here and in SNTellResult.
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
