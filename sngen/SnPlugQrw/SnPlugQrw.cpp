// SnPlugQrw: a generator that fetches each chip's key file of a production
// batch from the customer's web services and writes it at the start
// address; a programmed key is reported complete.
#include "CDlgSNCustom.h"

#include "common/abi/SNPlugApi.h"

#include <cstring>

#define SNPLUG_EXPORT extern "C" __attribute__((visibility("default")))

static CDlgSNCustom* Dlg(SNPlugCtx* ctx)
{
    return ctx ? static_cast<CDlgSNCustom*>(ctx->DialogObject) : nullptr;
}

SNPLUG_EXPORT int SNGetCapability() { return 1; }

SNPLUG_EXPORT int SNCreateWindow(SNPlugCtx* ctx, SNRect)
{
    if (!ctx) return 0;
    auto* dlg = new CDlgSNCustom;
    int width = 0, height = 0;
    if (!dlg->CreateWindow(ctx->Parent, &width, &height)) {
        delete dlg;
        return 0;
    }
    ctx->DialogObject = dlg;
    ctx->X = 0;
    ctx->Y = 0;
    ctx->Width = width;
    ctx->Height = height;
    return 1;
}

SNPLUG_EXPORT int SNDestroyWindow(SNPlugCtx* ctx)
{
    if (!ctx) return 0;
    delete Dlg(ctx);
    ctx->DialogObject = nullptr;
    return 1;
}

SNPLUG_EXPORT int SNShowWindow(SNPlugCtx* ctx, int show)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    return dlg ? dlg->ShowWindow(show) : 0;
}

SNPLUG_EXPORT int SNInitCtrlsValue(SNPlugCtx* ctx)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    if (!dlg) return 0;
    const uint32_t length = ctx->Blob && ctx->Length <= ctx->Capacity ? ctx->Length : 0;
    dlg->InitCtrls(ctx->Blob, length);
    return 1;
}

SNPLUG_EXPORT int SNGetCtrlsValue(SNPlugCtx* ctx)
{
    CDlgSNCustom* dlg = Dlg(ctx);
    std::vector<uint8_t> blob;
    if (!dlg || !dlg->ReadCtrls(blob)) return -1;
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
