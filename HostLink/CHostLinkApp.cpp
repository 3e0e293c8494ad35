/*
 * Finds and loads the connector library, makes its control and joins it to the production object.
 * PrepareStart is the way in: it creates the control on the first start and reuses it later, then
 * runs the common preamble.
 */
#include "CHostLinkApp.h"

#include "common/abi/IConnectorCtl.h"
#include "common/platform/IniFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

CHostLinkApp::CHostLinkApp() = default;

CHostLinkApp::~CHostLinkApp()
{
    m_mes.Log().Close();
    m_dlg.SetMesInfc(nullptr);
    m_dlg.Host(nullptr);
    // Comes after Host(nullptr), because the control's code lies in this library.
    if (m_connectorLib) ::dlclose(m_connectorLib);
}

// Looks up the file that holds this function's own code, so the result is the library's folder and
// not that of the host program. Symbolic links are resolved first.
std::string CHostLinkApp::ModuleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CHostLinkApp::ModuleFolder), &info) == 0 || !info.dli_fname) return ".";
    char resolved[PATH_MAX];
    std::string path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// The first non-empty variable alone decides the records folder; the next one is not tried when
// Classes.ini cannot be loaded there. A registered path counts only if it exists.
std::string CHostLinkApp::ConnectorLibraryPath(const std::string& folder)
{
    std::string records;
    if (const char* own = std::getenv("MP_COM_REGISTRY"); own && *own)
        records = own;
    else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        records = std::string(xdg) + "/MultiPylon";
    else if (const char* home = std::getenv("HOME"); home && *home)
        records = std::string(home) + "/.local/share/MultiPylon";
    if (!records.empty()) {
        CIniFile cls;
        if (cls.Load(records + "/Classes.ini")) {
            const std::string path = cls.Get(std::string("CLSID\\") + connector::kClsid, "Path", "");
            struct stat st {};
            if (!path.empty() && ::stat(path.c_str(), &st) == 0) return path;
        }
    }
    return folder + "/ConnectorCtl.so";
}

bool CHostLinkApp::CreateControl()
{
    if (m_dlg.Ctl().Control()) return true;
    // The handle is kept when creating the control fails, so a later attempt goes straight to the
    // export.
    if (!m_connectorLib) {
        m_connectorLib = ::dlopen(ConnectorLibraryPath(ModuleFolder()).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_connectorLib) {
            m_mes.MesLog("Load ConnectorCtl Failed: %s", ::dlerror());
            return false;
        }
    }
    auto create = reinterpret_cast<connector::IConnectorCtl* (*)()>(::dlsym(m_connectorLib, "ConnectorCtl_Create"));
    connector::IConnectorCtl* control = create ? create() : nullptr;
    if (!control) {
        m_mes.MesLog("Create ConnectorCtl Failed");
        return false;
    }
    m_dlg.Host(control);
    return true;
}

bool CHostLinkApp::PrepareStart()
{
    const bool ok = CreateControl();
    // Runs even without a control; the result tells only whether there is one.
    m_mes.PrepareStart(&m_dlg, ModuleFolder());
    return ok;
}
