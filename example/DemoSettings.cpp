/*
 * Moves the five texts between the members and the [Config] section of one ini file; Load and Save
 * must agree on the key names, or a saved value is not found again.
 */
#include "DemoSettings.h"

#include "common/platform/IniFile.h"

namespace {
std::string Read(const std::string& file, const char* key)
{
    // Room for 259 characters and the terminator; zero-filled, so it is a valid empty text even
    // before the call.
    char buf[260] = {};
    GetPrivateProfileString("Config", key, "", buf, sizeof buf, file.c_str());
    return buf;
}
} // namespace

void DemoSettings::Load(const std::string& folder)
{
    const std::string f = FilePath(folder);
    serverPath = Read(f, "ServerPath");
    svc1ProjPath = Read(f, "Svc1ProjPath");
    svc1SitesToConnect = Read(f, "Svc1SitesToConnect");
    svc2ProjPath = Read(f, "Svc2ProjPath");
    svc2SitesToConnect = Read(f, "Svc2SitesToConnect");
}

bool DemoSettings::Save(const std::string& folder) const
{
    const std::string f = FilePath(folder);
    const std::pair<const char*, const std::string*> keys[] = {
        {"ServerPath", &serverPath},   {"Svc1ProjPath", &svc1ProjPath}, {"Svc1SitesToConnect", &svc1SitesToConnect},
        {"Svc2ProjPath", &svc2ProjPath}, {"Svc2SitesToConnect", &svc2SitesToConnect}};
    for (const auto& [key, value] : keys)
        if (WritePrivateProfileString("Config", key, value->c_str(), f.c_str()) != 1) return false;
    return true;
}
