/*
 * Finds the connector library, loads it and makes controls through the factory it exports.
 * LibraryPath only picks a path; Load must succeed before Create can return a control, because
 * both work on the one dlopen handle.
 */
#include "CConnectorLibrary.h"

#include "common/platform/IniFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

CConnectorLibrary::~CConnectorLibrary()
{
    // Controls run code from this library, so they must be gone before the handle is closed.
    if (m_lib) ::dlclose(m_lib);
}

std::string CConnectorLibrary::LibraryPath(const std::string& folder)
{
    std::string records;
    // The first non-empty variable decides alone: if its records name no existing file, the search
    // goes to the folder, not to the next variable.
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

bool CConnectorLibrary::Load(const std::string& path)
{
    // Once a library is loaded, a call with another path returns true without opening it.
    if (m_lib) return true;
    m_lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) m_error = ::dlerror();
    return m_lib != nullptr;
}

connector::IConnectorCtl* CConnectorLibrary::Create()
{
    if (!m_lib) return nullptr;
    auto create = reinterpret_cast<connector::IConnectorCtl* (*)()>(::dlsym(m_lib, "ConnectorCtl_Create"));
    return create ? create() : nullptr;
}
