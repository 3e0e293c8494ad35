// The window part of a generator plug-in's exports, the same for every
// plug-in: the host's context holds the plug-in's settings window, which
// lives inside the host's widget from creation to destruction. `Dlg` is
// the plug-in's window class with CreateWindow(parent, &w, &h) and
// ShowWindow(show).
#pragma once

#include "common/abi/SNPlugApi.h"

namespace plugkit {

template <class Dlg>
Dlg* WindowOf(SNPlugCtx* ctx)
{
    return ctx ? static_cast<Dlg*>(ctx->DialogObject) : nullptr;
}

template <class Dlg>
int CreatePlugWindow(SNPlugCtx* ctx)
{
    if (!ctx) return 0;
    auto* dlg = new Dlg;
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

template <class Dlg>
int DestroyPlugWindow(SNPlugCtx* ctx)
{
    if (!ctx) return 0;
    delete WindowOf<Dlg>(ctx);
    ctx->DialogObject = nullptr;
    return 1;
}

template <class Dlg>
int ShowPlugWindow(SNPlugCtx* ctx, int show)
{
    Dlg* dlg = WindowOf<Dlg>(ctx);
    return dlg ? dlg->ShowWindow(show) : 0;
}

// The bodies of a plug-in window class's CreateWindow and ShowWindow over
// its widget class `Win` (Win::Create(parent, &w, &h), Show(bool)). A
// plug-in built without its window answers a parent with 0 and no parent
// with 1, as a window it cannot show.
template <class Win>
int CreateWidget(Win*& window, void* parent, int* width, int* height)
{
#ifdef SNPLUG_WITH_WINDOW
    if (!parent) return 1;
    window = Win::Create(parent, width, height);
    return window ? 1 : 0;
#else
    (void)window;
    (void)width;
    (void)height;
    return parent ? 0 : 1;
#endif
}

template <class Win>
int ShowWidget(Win* window, int show)
{
#ifdef SNPLUG_WITH_WINDOW
    if (window) return window->Show(show != 0) ? 1 : 0;
#endif
    (void)window;
    (void)show;
    return 0;
}

} // namespace plugkit
