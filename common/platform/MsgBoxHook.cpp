/*
 * Routes message boxes to an installed hook, or to the standard error and a declining answer when
 * there is none. Plug-ins enter through MpHostMessageBox, which turns null texts into empty ones.
 */
#include "MsgBoxHook.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mx;
MsgBoxHookFn g_hook;
}

void SetMsgBoxHook(MsgBoxHookFn hook)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_hook = std::move(hook);
}

int SafeMsgBoxAnswer(unsigned type)
{
    // The low four bits select the buttons: 0x24 is 0x4 plus an icon, so the answer is IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    MsgBoxHookFn hook;
    {
        std::lock_guard<std::mutex> l(g_mx);
        // Called from a copy outside the lock, so a hook may itself show a box or replace the hook
        // without a deadlock.
        hook = g_hook;
    }
    if (hook) return hook(text, caption, type);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return SafeMsgBoxAnswer(type);
}

// The entry through which plug-ins reach the program's boxes
// (common/abi/HostMsgBoxApi.h); every executable exports it.
extern "C" __attribute__((visibility("default"))) int MpHostMessageBox(const char* text, const char* caption,
                                                                       unsigned type)
{
    return ShowMessageBox(text ? text : "", caption ? caption : "", type);
}
