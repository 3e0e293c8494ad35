// The nine exports of HandlerLink.so over its one handler context, built
// when the library is loaded and destroyed when it is unloaded.
#include "CHandlerCtx.h"

#include "common/abi/HandlerLinkApi.h"

#include <dlfcn.h>

namespace {
// dladdr tells which file holds the address of an export, so the folder is that of this library
// and not of the program that loaded it. A failed lookup or a path without a separator gives an
// empty text.
std::string LibraryFolder()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&QJ_HandlerInit), &info) || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Constructed on the first call, which C++ makes safe between threads, and shared by the exports
// that need state. Its destructor closes the port and the log.
CHandlerCtx& Ctx()
{
    static CHandlerCtx ctx;
    return ctx;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int __stdcall QJ_HandlerInit(const char* initJson)
{
    // The folder must be set before Init, which builds the paths of the log and the port table
    // from it.
    Ctx().SetLibraryFolder(LibraryFolder());
    return Ctx().Init(initJson);
}

__attribute__((visibility("default"))) int __stdcall QJ_HandlerUnit(int) { return Ctx().Unit(); }

// Accepts the task without looking at it; 0 is also the success value of the other exports.
__attribute__((visibility("default"))) int __stdcall QJ_HandlerSetTask(const char*) { return 0; }

__attribute__((visibility("default"))) int __stdcall QJ_HandlerGetTask(char* buffer, int size)
{
    return Ctx().GetTask(buffer, size);
}

__attribute__((visibility("default"))) int __stdcall QJ_HandlerStartTask(int) { return Ctx().StartTask(); }

__attribute__((visibility("default"))) int __stdcall QJ_HandlerQueryICReady(const char* siteAlias, int* status)
{
    return Ctx().QueryICReady(siteAlias, status);
}

__attribute__((visibility("default"))) int __stdcall QJ_HandlerSetSiteResult(const char* resultJson)
{
    return Ctx().SetSiteResult(resultJson);
}

// Nothing is written to the buffer, so a caller must not read it after the 0.
__attribute__((visibility("default"))) int __stdcall QJ_HandlerGetErrMsg(char*, int) { return 0; }

__attribute__((visibility("default"))) int __stdcall QJ_HandlerSetCallBack(const char* name, void*, void*)
{
    return CHandlerCtx::SetCallBack(name);
}

} // extern "C"
