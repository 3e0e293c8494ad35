// Connecting chosen sites by alias, for the remote-control client.
#include "CDevMng.h"

#include "common/ReturnCodes.h"

int CDevMng::ScanAndConnectSites(const std::vector<CString>& aliases)
{
    PrintLog(1, "-----------Scan and connect sites by alias  Start ----------");
    if (m_cfg.ScanUSB == 1) {
        ScanUsb();
        QueryUsbSites();
    }
    if (m_cfg.ScanNET == 1) ScanNet();

    int result = rcode::kOk;
    for (const CString& alias : aliases) {
        int code = 0;
        if (FindSiteByAlias(DEVLIST_CONNECTED, alias, &code)) continue;
        SiteRef site = FindSiteByAlias(DEVLIST_SCANNED, alias, &code);
        if (!site) {
            PrintLog(2, "Site alias=%s is not found, ErrCode=%d", alias.GetString(), code);
            result = rcode::devmng::kNotScanned;
            continue;
        }
        int rc = Connect(nullptr, site->strSN);
        if (rc != 0) {
            PrintLog(0, "Connect SN=%s(%s) failed, ErrCode=%d", site->strSN.GetString(), alias.GetString(), rc);
            result = rc;
        } else {
            PrintLog(0, "Connect SN=%s(%s) successfully", site->strSN.GetString(), alias.GetString());
        }
    }
    PrintLog(1, "-----------Scan and connect sites by alias  End   ----------");
    SortConnectedSites();
    ReleaseAllDev(DEVLIST_SCANNED);
    return result;
}
