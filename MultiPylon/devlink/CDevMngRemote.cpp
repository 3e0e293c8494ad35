// Connecting the sites a remote client names, by alias and in its order,
// and the summary line of the scans by alias.
#include "CDevMng.h"

#include "common/ReturnCodes.h"
#include "project/CProjInfo.h"

#include <string>

void CDevMng::LogConnectedAliases(const std::vector<CString>& connected)
{
    std::string line = "SiteAlias=";
    for (size_t i = 0; i < connected.size(); ++i) {
        line += connected[i].str();
        line += i + 1 < connected.size() ? "," : " ";
    }
    line += "are connected automatically";
    PrintLog(0, "%s", line.c_str());
}

int CDevMng::ScanAndConnectSites(const std::vector<CString>& aliases)
{
    if (m_cfg.ScanUSB == 1) {
        ScanUsb();
        QueryUsbSites();
    }
    if (m_cfg.ScanNET == 1) ScanNet();

    CString devType;
    const bool projectLoaded = GProjInfo().GetLoadedDevType(devType);
    int result = rcode::kOk;
    std::vector<CString> connected;
    size_t held = 0;
    for (const CString& alias : aliases) {
        int code = 0;
        // A site this program holds already stays as it is: its scanned copy
        // reports it busy, and a client that names it again (a host link
        // starting its service once more) must not fail for it.
        if (FindSiteByAlias(DEVLIST_CONNECTED, alias, &code)) {
            ++held;
            continue;
        }
        SiteRef site = FindSiteByAlias(DEVLIST_SCANNED, alias, &code);
        if (site) {
            if (projectLoaded && site->strType != devType) continue;
            if (site->Status() != 0) continue;
            result = Connect(nullptr, site->strSN);
            if (result != rcode::kOk) break;
            connected.push_back(alias);
        } else if (code == -1) {
            PrintLog(2, "Find the site=%s has more than one site coordinated", alias.GetString());
            result = rcode::kOperationFailed;
            break;
        } else {
            PrintLog(2, "Can't find the site=%s, please check the site is connected", alias.GetString());
            result = rcode::kOperationFailed;
            break;
        }
    }
    if (!connected.empty()) {
        LogConnectedAliases(connected);
    } else if (held == 0) {
        PrintLog(2, "No sites are connected automatically, please check whether the device is connected");
        result = rcode::kOperationFailed;
    }
    ReleaseAllDev(DEVLIST_SCANNED);
    return result;
}
