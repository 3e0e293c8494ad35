// The device manager's side of the automation link: connect and
// disconnect, the site-name mapping, and the calls the site workers make.
#include "CDevMng.h"
#include "CDlgSiteBase.h"
#include "IAutomatic.h"
#include "common/ReturnCodes.h"

std::shared_ptr<IAutomatic> CDevMng::Automatic() const
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    return m_automatic;
}

void CDevMng::SetAutomatic(std::shared_ptr<IAutomatic> link)
{
    std::shared_ptr<IAutomatic> old;
    {
        std::lock_guard<std::mutex> l(m_autoMutex);
        old = std::move(m_automatic);
        m_automatic = std::move(link);
    }
    // old goes here, outside the lock (its destructor closes its port).
}

std::shared_ptr<IAutomatic> CDevMng::TakeAutomatic()
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    return std::move(m_automatic);
}

void CDevMng::SetAutomationPort(const AutomationPort& port)
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    m_autoPort = port;
}

bool CDevMng::AutoNameOfAlias(const CString& alias, CString& name) const
{
    const auto it = m_cfg.SiteMap.find(alias);
    if (it == m_cfg.SiteMap.end()) return false;
    name = it->second;
    return true;
}

int CDevMng::ConnectAutomatic(const CString& task)
{
    if (!m_cfg.AutoEn) return 0;
    if (auto open = Automatic(); open && open->IsOpen() == 1) {
        PrintLog(0, "Automatic is connected, Disconnect it first");
        open->Close();
        TakeAutomatic();
    }
    AutomationPort port;
    {
        std::lock_guard<std::mutex> l(m_autoMutex);
        port = m_autoPort;
    }
    std::shared_ptr<IAutomatic> link;
    if (port.create) link = port.create(&m_cfg, m_cfg.AutoProtocal, this);
    if (!link) return rcode::automation::kNoLink;
    SetAutomatic(link);
    if (link->SetTask(task) != 0) {
        PrintLog(2, "Set Task To Handler Failed");
        return rcode::kFailed;
    }
    return link->QuerySiteEn();
}

int CDevMng::CloseAutomatic(int report)
{
    if (!m_cfg.AutoEn) return 0;
    std::shared_ptr<IAutomatic> link = TakeAutomatic();
    int result = 0;
    if (link) {
        if (link->Close() < 0) {
            result = rcode::automation::kCloseFailed;
        } else if (report) {
            PrintLog(1, "Automatic device had been disconnected");
        }
    }
    link.reset();
    DisconnectAutomatic(report);
    return result;
}

int CDevMng::DisconnectAutomatic(int report)
{
    // Only sites the automatic mode connected itself are let go.
    if (!m_cfg.AutoEn || !m_cfg.AutoScanAndConnect) return 1;
    for (const auto& [alias, name] : m_cfg.SiteMap) {
        int code = 0;
        SiteRef site = FindSiteByAlias(DEVLIST_CONNECTED, alias, &code);
        if (!site) {
            if (report && code == -1)
                PrintLog(2, "Automatically disconnect, find the site alias=%s has more than one site coordinated",
                         alias.GetString());
            else if (report)
                PrintLog(2, "Automatically disconnect, can't find the site alias=%s, please check the site alias",
                         alias.GetString());
            return rcode::kOperationFailed;
        }
        ReleaseDev(DEVLIST_CONNECTED, site->strSN);
        if (report) PrintLog(0, "Site=%s disconnect automatically under automatic mode", alias.GetString());
    }
    return 0;
}

int CDevMng::AutoNotifySite(const CString& alias)
{
    if (!m_cfg.AutoEn) return 0;
    CString name;
    if (!AutoNameOfAlias(alias, name)) {
        PrintLog(2, "Can't find site which alias name=%s", alias.GetString());
        return 0;
    }
    auto link = Automatic();
    AutomationPort port;
    {
        std::lock_guard<std::mutex> l(m_autoMutex);
        port = m_autoPort;
    }
    if (!port.removeReadyFlagByAlias) return link ? 0 : rcode::kFailed;
    return port.removeReadyFlagByAlias(link.get(), name);
}

int CDevMng::AutoGetReadySockets(const CString& alias, uint8_t* hasStatus, uint8_t* chipStatus)
{
    uint8_t has = 0, status = 0xFF;
    if (!hasStatus) hasStatus = &has;
    if (!chipStatus) chipStatus = &status;
    *hasStatus = 0;
    if (!m_cfg.AutoEn) return 0;
    CString name;
    if (!AutoNameOfAlias(alias, name)) {
        PrintLog(2, "Can't find site which alias name=%s", alias.GetString());
        return 0;
    }
    auto link = Automatic();
    AutomationPort port;
    {
        std::lock_guard<std::mutex> l(m_autoMutex);
        port = m_autoPort;
    }
    if (!port.queryICReadySite) return rcode::kFailed;
    return port.queryICReadySite(link.get(), name, hasStatus, chipStatus);
}

int CDevMng::AutoSetDone(const CString& alias, uint32_t passMask, uint32_t activeMask)
{
    if (!m_cfg.AutoEn) return 0;
    CString name;
    if (!AutoNameOfAlias(alias, name)) return 0;
    auto link = Automatic();
    AutomationPort port;
    {
        std::lock_guard<std::mutex> l(m_autoMutex);
        port = m_autoPort;
    }
    if (!port.setDoneSiteByAlias) return rcode::kFailed;
    return port.setDoneSiteByAlias(link.get(), name, passMask, activeMask);
}

int CDevMng::ApplyAutoAdapterEnable(const std::vector<std::pair<CString, int>>& enables)
{
    int result = 0;
    // Which alias each machine site belongs to.
    auto aliasOf = [this](const CString& name, CString& alias) {
        for (const auto& [a, n] : m_cfg.SiteMap)
            if (n == name) {
                alias = a;
                return true;
            }
        return false;
    };
    if (m_cfg.AutoScanAndConnect) {
        bool missing = false;
        for (const auto& [name, mask] : enables) {
            CString alias;
            int code = 0;
            if (mask && aliasOf(name, alias) && !FindSiteByAlias(DEVLIST_CONNECTED, alias, &code)) missing = true;
        }
        if (missing) result = ScanAndConnectAuto();
    }
    for (const auto& [name, mask] : enables) {
        if (mask == 0) continue;
        CString alias;
        if (!aliasOf(name, alias)) {
            PrintLog(2, "Sorry, Can't find auto alias=%s in the map table", name.GetString());
            return rcode::kOperationFailed;
        }
        int code = 0;
        SiteRef site = FindSiteByAlias(DEVLIST_CONNECTED, alias, &code);
        if (!site) {
            PrintLog(2, "Automatic: Find %s in the connected site queue failed, ErrCode:%d", alias.GetString(), code);
            return rcode::kOperationFailed;
        }
        PrintLog(1, "Set %s adapter enable=0x%02X automatically", alias.GetString(), unsigned(mask));
        site->dwAdpEnMask = uint32_t(mask) & 0xFF;
        if (site->pDlg) site->pDlg->PostAdpEnable(site->dwAdpEnMask);
    }
    return result;
}
