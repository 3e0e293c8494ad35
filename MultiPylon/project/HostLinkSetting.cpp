/*
 * Loads and saves the host-link settings, and turns the stored program data path into a usable
 * folder. Load builds every value from the ini file, replacing empty texts with defaults, so a
 * caller gets a complete record even without a file. PylonFolder anchors a path again on its own,
 * so it also accepts one that Load left relative.
 */
#include "HostLinkSetting.h"

#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/ReturnCodes.h"

namespace {
constexpr const char* kSection = "Config";
constexpr const char* kDefaultDevType = "ZT2300";
constexpr const char* kDefaultParser = "AutoCheck";

// The settings keep the fixed buffer sizes they always had: 259 characters.
CString ReadText(const CString& file, const char* key, const char* def)
{
    char buf[260] = {};
    GetPrivateProfileString(kSection, key, def, buf, sizeof buf, file);
    return CString(buf);
}
} // namespace

CString HostLinkSetting::GetFilePath() { return CString(AppDir() + "/mes/HostLink.ini"); }

int HostLinkSetting::Load()
{
    const CString file = GetFilePath();
    const CString appDir(AppDir());

    // Settings written on the other platform spell the folder with '\'.
    PylonPath = CString(ToNativePath(ReadText(file, "PylonPath", "").str()));
    // A path starting with '.' is joined to the program folder: with /opt/app, "../Pylon" becomes
    // "/opt/app/../Pylon". A relative path such as "Pylon" stays as it is here and is anchored
    // only by PylonFolder.
    if (PylonPath.IsEmpty()) PylonPath.Format("%s/../Pylon", appDir.GetString());
    else if (PylonPath[0] == '.') PylonPath = appDir + "/" + PylonPath;

    DevType = ReadText(file, "DevType", kDefaultDevType);
    if (DevType.IsEmpty()) DevType = kDefaultDevType;

    DemoEn = int(GetPrivateProfileInt(kSection, "DemoEn", 0, file));
    // A missing key loads as 1, while a record that was never loaded holds 0; saving such a record
    // would therefore switch this off.
    AutomaticEn = int(GetPrivateProfileInt(kSection, "AutomaticEn", 1, file));

    FileParserDefault = ReadText(file, "FileParserDefault", kDefaultParser);
    if (FileParserDefault.IsEmpty()) FileParserDefault = kDefaultParser;

    ElectricInsertionCheck = int(GetPrivateProfileInt(kSection, "ElectricInsertionCheck", 0, file));
    OptionFlags = 0;
    return rcode::kOk;
}

int HostLinkSetting::Save() const
{
    const CString file = GetFilePath();
    // Each key is written on its own, so a failure leaves the earlier keys already updated.
    // PylonPath goes out in the form Load gave it, program folder included.
    if (!IniWriteString(file, kSection, "DevType", DevType)) return rcode::settings::kWriteFailed;
    if (!IniWriteString(file, kSection, "PylonPath", PylonPath)) return rcode::settings::kWriteFailed;
    if (!IniWriteInt(file, kSection, "DemoEn", DemoEn)) return rcode::settings::kWriteFailed;
    if (!IniWriteInt(file, kSection, "AutomaticEn", AutomaticEn)) return rcode::settings::kWriteFailed;
    if (!IniWriteInt(file, kSection, "ElectricInsertionCheck", ElectricInsertionCheck))
        return rcode::settings::kWriteFailed;
    return rcode::kOk;
}

CString PylonFolder(const CString& pylonPath)
{
    // With program folder /opt/app, "data/" becomes "/opt/app/data". The size check below keeps a
    // lone "/" from being trimmed to nothing.
    std::string folder = ToNativePath(pylonPath.str());
    if (folder.empty())
        folder = AppDir();
    else if (folder.front() != '/')
        folder = AppDir() + "/" + folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return CString(folder);
}

CString GetPackageVersion(const CString& pylonPath, CString& version)
{
    const CString file = PylonFolder(pylonPath) + "/packetcfg.ini";
    char buf[260] = {};
    GetPrivateProfileString("Version", "BuildVer", "PylonVersionX.X", buf, sizeof buf, file);
    version = buf;
    if (version.IsEmpty()) version = "PylonVersionX.X";
    return version;
}
