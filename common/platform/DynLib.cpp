#include "DynLib.h"
#include "AppDir.h"

#include <dlfcn.h>

#include <mutex>

namespace {
thread_local std::string t_lastError;

// Loads and unloads go one at a time, in the order the loader itself keeps
// with its own (recursive) lock: a library's constructors run at load and its
// destructors at unload, often on two threads, and that order is invisible
// to the thread sanitizer unless it is also kept by a lock it sees.
std::recursive_mutex& LoaderLock()
{
    static std::recursive_mutex lock;
    return lock;
}
}

HMODULE LoadLibrary(const char* path)
{
    if (!path || !*path) { t_lastError = "empty library name"; return nullptr; }
    std::string p = DllToSo(ToNativePath(path));
    if (p[0] != '/') p = AppDir() + "/" + p;
    std::lock_guard<std::recursive_mutex> l(LoaderLock());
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

int FreeLibrary(HMODULE module)
{
    if (!module) return 0;
    std::lock_guard<std::recursive_mutex> l(LoaderLock());
    return ::dlclose(module) == 0 ? 1 : 0;
}

std::string GetLastLoadError() { return t_lastError; }
