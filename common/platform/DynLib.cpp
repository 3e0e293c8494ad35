#include "DynLib.h"
#include "AppDir.h"

#include <dlfcn.h>

namespace {
thread_local std::string t_lastError;
}

HMODULE LoadLibrary(const char* path)
{
    if (!path || !*path) { t_lastError = "empty library name"; return nullptr; }
    std::string p = DllToSo(ToNativePath(path));
    if (p[0] != '/') p = AppDir() + "/" + p;
    void* h = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        t_lastError = e ? e : "dlopen failed";
    }
    return h;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name) { t_lastError = "bad argument"; return nullptr; }
    ::dlerror();
    void* f = ::dlsym(module, name);
    if (!f) {
        const char* e = ::dlerror();
        t_lastError = e ? e : "symbol not found";
    }
    return f;
}

int FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0 ? 1 : 0; }

std::string GetLastLoadError() { return t_lastError; }
