// The library's C entry points: the factory, registration, the class
// objects and the unload check.
#include "CCtlRegistry.h"
#include "CConnectorCtlApp.h"
#include "CConnectorCtlCtrl.h"
#include "common/abi/IConnectorCtl.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

using namespace connector;

#define CTL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
class CtlFactory : public IClassFactory {
public:
    IConnectorCtl* CreateInstance() override { return new (std::nothrow) CConnectorCtlCtrl(ConnectorModule()); }
};

// This library's own path.
std::string LibraryPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || !info.dli_fname) return {};
    char resolved[4096];
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}
} // namespace

CTL_EXPORT IConnectorCtl* ConnectorCtl_Create() { return new (std::nothrow) CConnectorCtlCtrl(ConnectorModule()); }

CTL_EXPORT HRESULT DllRegisterServer() { return CCtlRegistry().Register(LibraryPath()); }

CTL_EXPORT HRESULT DllUnregisterServer() { return CCtlRegistry().Unregister(); }

CTL_EXPORT HRESULT DllGetClassObject(const char* clsid, void** factory)
{
    static CtlFactory control;
    if (!factory) return E_POINTER_;
    *factory = nullptr;
    // The property page has no object of its own in this library.
    if (!clsid || std::strcmp(clsid, kClsid) != 0) return CLASS_E_CLASSNOTAVAILABLE_;
    *factory = static_cast<IClassFactory*>(&control);
    return S_OK_;
}

CTL_EXPORT HRESULT DllCanUnloadNow() { return ConnectorModule().LiveObjects() == 0 ? S_OK_ : S_FALSE_; }
