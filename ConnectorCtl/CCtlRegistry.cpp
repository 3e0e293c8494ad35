/*
 * Keeps the control's registration as entries in two INI files and answers lookups from them.
 * Register and Unregister take the files in the same order, type library then classes, and each
 * file goes through load, change and save before the next is touched. Both build their section
 * names with the same two helpers, so what one writes the other can find and remove. LookupClass
 * reads only the class file, going from ProgID to class id to path. No state is held between calls
 * except the folder name.
 */
#include "CCtlRegistry.h"

#include "common/abi/IConnectorCtl.h"

#include "common/platform/IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

using namespace connector;

namespace {
std::string LibSection() { return std::string("TypeLib\\") + kLibId + "\\1.1"; }
std::string ClassSection(const char* clsid) { return std::string("CLSID\\") + clsid; }

// Every missing folder of the path made (0755); false when one cannot be.
bool MakeFolders(const std::string& path)
{
    // Starting at 1 keeps a leading slash from giving an empty first part: "/a/b" makes "/a", then
    // "/a/b". The end of the string counts as a separator, so the last folder is made too.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        // EEXIST is accepted because upper folders are normally there already.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // mkdir also reports EEXIST for a plain file of that name, so the result is checked to be a
    // folder. An empty path skips the loop and fails here.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

CCtlRegistry::CCtlRegistry(std::string folder) : m_folder(std::move(folder)) {}

std::string CCtlRegistry::DefaultFolder()
{
    // A variable that is set but empty counts as unset. This one is used as it stands, while the
    // other two get a subfolder added.
    if (const char* own = std::getenv("MP_COM_REGISTRY"); own && *own) return own;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/MultiPylon";
    const char* home = std::getenv("HOME");
    // Without HOME the folder is relative to the working directory: "./.local/share/MultiPylon".
    return std::string(home && *home ? home : ".") + "/.local/share/MultiPylon";
}

int32_t CCtlRegistry::Register(const std::string& libraryPath)
{
    CIniFile lib;
    // The folder must exist before the first save. Unregister makes none.
    if (!MakeFolders(m_folder) || !lib.LoadForRewrite(TypeLibFile())) return SELFREG_E_TYPELIB_;
    lib.Set(LibSection(), "Name", "ConnectorCtlLib");
    lib.Set(LibSection(), "HelpString", "ConnectorCtl ActiveX 控件模块");
    lib.Set(LibSection(), "Path", libraryPath);
    lib.Set(LibSection(), "HelpFile", "ConnectorCtl.hlp");
    lib.Set(LibSection(), "Lcid", "0x409");
    if (!lib.Save(TypeLibFile())) return SELFREG_E_TYPELIB_;

    CIniFile cls;
    // The library record is already saved by now, and a failure from here on does not take it
    // back.
    if (!cls.LoadForRewrite(ClassFile())) return SELFREG_E_CLASS_;
    const std::string ctl = ClassSection(kClsid);
    cls.Set(ctl, "Name", kTypeName);
    cls.Set(ctl, "ProgID", kProgId);
    cls.Set(ctl, "Path", libraryPath);
    cls.Set(ctl, "ThreadingModel", "Apartment");
    cls.Set(ctl, "MiscStatus", "0x20191");
    cls.Set(ctl, "TypeLib", std::string(kLibId) + " 1.0");
    cls.Set(ctl, "PropertyPage", kPropPageClsid);
    const std::string page = ClassSection(kPropPageClsid);
    cls.Set(page, "Name", kPropPageTypeName);
    cls.Set(page, "ProgID", kPropPageProgId);
    cls.Set(page, "Path", libraryPath);
    // These two keys lead from a ProgID to its class id, the first step of LookupClass.
    cls.Set("ProgID", kProgId, kClsid);
    cls.Set("ProgID", kPropPageProgId, kPropPageClsid);
    if (!cls.Save(ClassFile())) return SELFREG_E_CLASS_;
    return S_OK_;
}

int32_t CCtlRegistry::Unregister()
{
    CIniFile lib;
    if (!lib.LoadForRewrite(TypeLibFile())) return SELFREG_E_TYPELIB_;
    lib.RemoveSection(LibSection());
    if (!lib.Save(TypeLibFile())) return SELFREG_E_TYPELIB_;
    CIniFile cls;
    if (!cls.LoadForRewrite(ClassFile())) return SELFREG_E_CLASS_;
    cls.RemoveSection(ClassSection(kClsid));
    cls.RemoveSection(ClassSection(kPropPageClsid));
    cls.RemoveKey("ProgID", kProgId);
    cls.RemoveKey("ProgID", kPropPageProgId);
    if (!cls.Save(ClassFile())) return SELFREG_E_CLASS_;
    return S_OK_;
}

std::string CCtlRegistry::LookupClass(const std::string& clsidOrProgId) const
{
    CIniFile cls;
    if (!cls.Load(ClassFile())) return {};
    std::string clsid = clsidOrProgId;
    // Only a leading '{' marks a class id; other text is looked up as a ProgID. An unknown ProgID
    // gives an empty class id, and so an empty path.
    if (clsid.empty() || clsid[0] != '{') clsid = cls.Get("ProgID", clsidOrProgId, "");
    if (clsid.empty()) return {};
    return cls.Get(ClassSection(clsid.c_str()), "Path", "");
}
