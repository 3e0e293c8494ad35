// Scanning and connecting without an operator: every idle site that
// answers is connected, as at start-up.
#include "CDevMng.h"
#include "project/CProjInfo.h"
#include "common/platform/TimeUtil.h"

int CDevMng::ScanAndConnectAuto()
{
    PrintLog(1, "-----------Scan and connect sites automatically  Start ----------");
    if (m_cfg.ScanUSB == 1) {
        ScanUsb();
        QueryUsbSites();
    }
    if (m_cfg.ScanNET == 1) ScanNet();

    // Only sites that suit the loaded project are worth connecting.
    CProjInfo& project = GProjInfo();
    const bool projectLoaded = !project.m_strProjFilePath.IsEmpty();
    const CString devType = projectLoaded ? project.GetProjDevType() : CString();

    int result = 0;
    int count = 0;
    int tried = 0;
    // A copy of the list: records leave the scanned list as they connect.
    SiteList scanned = SnapshotSites(DEVLIST_SCANNED);
    // However many sites answered, start-up goes on: once the walk has had
    // its time no further connect starts (one under way is not cut short).
    const uint64_t deadline = GetTickCount64() + m_connectWalkMs;
    for (auto it = scanned.rbegin(); it != scanned.rend(); ++it) {
        const SiteRef& site = *it;
        if (!site) continue;
        if (tried > 0 && GetTickCount64() >= deadline) {
            PrintLog(LOG_WARNING, "Connect sites automatically stops after %u ms, %d sites are not tried",
                     m_connectWalkMs, int(scanned.rend() - it));
            break;
        }
        if (site->dwStatus != 0) {
            PrintLog(0, "SiteSN=%s(%s) is not idle, ignored", site->strSN.GetString(), site->strAlias.GetString());
            continue;
        }
        if (projectLoaded && site->strType != devType) continue;
        ++tried;
        result = Connect(nullptr, site->strSN);
        if (result != 0) {
            PrintLog(0, "Connect SN=%s(%s) failed, ErrCode=%d", site->strSN.GetString(), site->strAlias.GetString(),
                     result);
        } else {
            ++count;
            PrintLog(0, "Connect SN=%s(%s) successfully", site->strSN.GetString(), site->strAlias.GetString());
        }
    }
    PrintLog(0, "Total sites=%d is connected automatically", count);
    PrintLog(1, "-----------Scan and connect sites automatically  End   ----------");
    SortConnectedSites();
    ReleaseAllDev(DEVLIST_SCANNED);
    return result;
}
