/*
 * Builds the virtual programmers of demo mode from the Demo section of an ini file. Load appends
 * one site for each configured number, so Reset has to come before a second Load, or the serial
 * numbers would appear twice. Lookups go through ActiveSites and therefore stay inside the list.
 */
#include "DemoCfg.h"

#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Text values are read up to this length, as the configuration allows.
constexpr size_t kMaxText = 260;

// An empty value leaves the field as it was, so a key present without text does not clear it.
void ReadText(const CIniFile& ini, const char* key, const char* def, CString& field)
{
    std::string value = ini.Get("Demo", key, def);
    if (value.size() > kMaxText) value.resize(kMaxText);
    if (!value.empty()) field = CString(value);
}

// A missing or empty key gives the default, but text that does not start with a number gives 0.
int ReadInt(const CIniFile& ini, const char* key, int def)
{
    const std::string value = ini.Get("Demo", key, "");
    if (value.empty()) return def;
    return int(std::strtol(value.c_str(), nullptr, 10));
}
} // namespace

int DemoCfg::Load(const std::string& path)
{
    CIniFile ini;
    ini.Load(path);   // a missing file leaves the defaults
    ReadText(ini, "DevType", "Q47V", DevType);
    ReadText(ini, "DevName", "ZT4100", DevName);
    SiteNum = ReadInt(ini, "SiteNum", 1);
    SocketNumPerSite = ReadInt(ini, "SocketNumPerSite", 1);
    Delay = ReadInt(ini, "Delay", 200);
    ErrCode = CString(ini.Get("Demo", "ErrCode", "0x20AE"));

    int result = 0;
    if (SiteNum > kMaxSites) {
        ShowMessageBox("DemoCfg.ini文件中的SiteNum不能大于16", "MultiPylon", MB_OK | MB_ICONERROR);
        result = -1;
    }
    if (SocketNumPerSite > VirtualSite::kSockets) {
        ShowMessageBox("DemoCfg.ini文件中的SocketNumPerSite不能大于8", "MultiPylon", MB_OK | MB_ICONERROR);
        result = -1;
        // A site has eight socket entries: no command may address more.
        SocketNumPerSite = VirtualSite::kSockets;
    }
    if (SocketNumPerSite < 0) SocketNumPerSite = 0;
    if (SiteNum < 0) SiteNum = 0;
    for (int i = 1; i <= SiteNum; ++i) {
        std::unique_ptr<VirtualSite> site(new (std::nothrow) VirtualSite);
        if (!site) {
            ShowMessageBox("初始化虚拟站点信息出错", "MultiPylon", MB_OK | MB_ICONERROR);
            return -1;
        }
        // Large enough for the longest DevType of 260 bytes plus the fixed digits and the index.
        char sn[300];
        std::snprintf(sn, sizeof sn, "%s150319000%02d", DevType.GetString(), i);
        char alias[32];
        std::snprintf(alias, sizeof alias, "Site%02d", i);
        site->strSN = sn;
        site->strAlias = alias;
        // All eight entries are set, so with SocketNumPerSite 2 sockets 0 and 1 start as kPass and
        // 2 to 7 as kAbsent.
        for (int k = 0; k < VirtualSite::kSockets; ++k)
            site->state[k] = k < SocketNumPerSite ? VirtualSite::kPass : VirtualSite::kAbsent;
        sites.push_back(std::move(site));
    }
    return result;
}

void DemoCfg::Reset()
{
    DevType = "";
    SiteNum = 1;
    SocketNumPerSite = 1;
    Delay = 200;
    // Each job thread is stopped before its site is destroyed, because a running job could still
    // use the site.
    for (auto& site : sites)
        if (site) site->jobThread.Stop();
    sites.clear();
}

// Takes the smaller of the two counts: after Reset SiteNum is 1 but the list is empty, which gives
// 0.
int DemoCfg::ActiveSites() const { return std::max(0, std::min(SiteNum, int(sites.size()))); }

VirtualSite* DemoCfg::FindBySN(const CString& sn) const
{
    for (int i = 0; i < ActiveSites(); ++i)
        if (sites[size_t(i)]->strSN == sn) return sites[size_t(i)].get();
    return nullptr;
}

// Strips each prefix and reads the rest as hexadecimal: "0x20AE" becomes "20AE", which is 8366.
// Text without leading hex digits gives 0.
uint32_t DemoCfg::ErrCodeValue() const
{
    std::string text = ErrCode.str();
    for (const char* prefix : {"0x", "0X"}) {
        for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, 2);
    }
    return uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}
