// The device manager's side of the automation link: connect and
// disconnect, the site-name mapping, and the calls the site workers make.
#include "CDevMng.h"
#include "CDlgSiteBase.h"
#include "IAutomatic.h"
#include "ISoundPlayer.h"
#include "AdapterEnable.h"
#include "CPylonDev.h"
#include "common/ReturnCodes.h"
#include "project/CProjInfo.h"

#include <string>
#include <vector>

// Keeps one shared automation link and its callback port under m_autoMutex, and translates between
// site aliases and the handler's names through m_cfg.SiteMap. ConnectAutomatic creates and
// installs the link, then asks it for its sites; the answer arrives in ApplyAutoAdapterEnable,
// which may scan and connect missing sites before it sets their adapters. Calls to the handler
// work on copies of link and port, with the lock already released. Closing takes the link out of
// the manager first, then closes it, then runs the collected site releases. With m_cfg.AutoEn off,
// connecting and closing return without touching the link.
std::shared_ptr<IAutomatic> CDevMng::Automatic() const
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    // The copy is an owning reference, so a caller can finish with the link even if TakeAutomatic
    // removes it meanwhile.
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

// Moving from the member leaves it null, so Automatic() finds no link from here on and of two
// competing closers only one gets it.
std::shared_ptr<IAutomatic> CDevMng::TakeAutomatic()
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    return std::move(m_automatic);
}

std::shared_ptr<ISoundPlayer> CDevMng::SoundPlayer() const
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    return m_sound;
}

void CDevMng::SetSoundPlayer(std::shared_ptr<ISoundPlayer> player)
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    m_sound = std::move(player);
}

void CDevMng::SetAutomationPort(const AutomationPort& port)
{
    std::lock_guard<std::mutex> l(m_autoMutex);
    m_autoPort = port;
}

// On an unmapped alias this returns false and leaves name as it was.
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
        CloseAutomatic(1);
    }
    AutomationPort port;
    {
        // The port is copied so that create runs without the mutex: it is handed this manager, and
        // a call back to Automatic() under the lock would deadlock.
        std::lock_guard<std::mutex> l(m_autoMutex);
        port = m_autoPort;
    }
    std::shared_ptr<IAutomatic> link;
    if (port.create) link = port.create(&m_cfg, m_cfg.AutoProtocal, this);
    if (!link) return rcode::automation::kNoLink;
    // Installed before SetTask and QuerySiteEn, so code that runs during those calls already finds
    // the link through Automatic().
    SetAutomatic(link);
    if (link->SetTask(task) != 0) {
        PrintLog(2, "Set Task To Handler Failed");
        return rcode::kFailed;
    }
    // The handler's site and adapter choice arrives through
    // ApplyAutoAdapterEnable; the adapter counters of what it chose are
    // written out right after.
    const int result = link->QuerySiteEn();
    SaveSocketsData();
    return result;
}

int CDevMng::CloseAutomatic(int report)
{
    std::vector<std::function<void()>> releases;
    const std::function<int()> close = TakeAutomaticClose(report, releases);
    const int result = close ? close() : 0;
    for (const std::function<void()>& release : releases) release();
    return result;
}

// Splits closing into work done now and work the caller runs later. The link leaves the manager
// and the site releases are collected at once; the slow part, closing the link, is in the returned
// function. With automatic mode off the function is empty, which CloseAutomatic counts as success.
std::function<int()> CDevMng::TakeAutomaticClose(int report, std::vector<std::function<void()>>& releases)
{
    if (!m_cfg.AutoEn) return nullptr;
    std::shared_ptr<IAutomatic> link = TakeAutomatic();
    DisconnectAutomatic(report, &releases);
    return [this, link, report]() mutable {
        int result = 0;
        if (link) {
            if (link->Close() < 0) {
                result = rcode::automation::kCloseFailed;
            } else if (report) {
                PrintLog(1, "Automatic device had been disconnected");
            }
        }
        // Drops the function's own reference now, so the link does not live on until the caller
        // destroys the function object. A second call would find no link and return 0.
        link.reset();
        return result;
    };
}

// Walks the site map and lets go of each mapped site, stopping at the first alias without exactly
// one connected site; sites handled before it stay released. Returns 1 when there is nothing for
// it to do.
int CDevMng::DisconnectAutomatic(int report, std::vector<std::function<void()>>* releases)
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
        // With a vector the releases are only collected, for the caller to run after the link is
        // closed; without one each site is released here.
        if (releases) {
            for (std::function<void()>& release : TakeReleasesOf(DEVLIST_CONNECTED, site->strSN))
                releases->push_back(std::move(release));
        } else {
            ReleaseDev(DEVLIST_CONNECTED, site->strSN);
        }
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
    // Without a callback the result only tells whether a link exists. With one, the callback gets
    // the raw pointer, which may be null; the local shared pointer keeps the link alive during the
    // call.
    if (!port.removeReadyFlagByAlias) return link ? 0 : rcode::kFailed;
    return port.removeReadyFlagByAlias(link.get(), name);
}

int CDevMng::AutoGetReadySockets(const CString& alias, uint8_t* hasStatus, uint8_t* chipStatus)
{
    uint8_t has = 0, status = 0xFF;
    // Either output may be null and is then replaced by a local. *hasStatus is cleared before any
    // return, while *chipStatus keeps the caller's value unless the callback writes it.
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
    // Unlike the two calls above, an unmapped alias is passed over without a log line.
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

// Searches the map by value, so it is linear, and if two aliases share a handler name the first in
// map order wins. An empty result means not found.
CString CDevMng::FindSiteAliasByAutoAlias(const CString& autoAlias) const
{
    for (const auto& [alias, name] : m_cfg.SiteMap)
        if (name == autoAlias) return alias;
    return CString();
}

// Returns 1 when every entry has adapters enabled and its site is connected, 0 when some entry
// does not, and kFailed as soon as a name is missing from the map. The 0 is what makes
// ApplyAutoAdapterEnable scan.
int CDevMng::CheckAutoAliasAdapters(const std::vector<std::pair<CString, int>>& entries)
{
    bool all = true;
    for (const auto& [name, mask] : entries) {
        if (mask == 0) {
            PrintLog(1, "All adapters in the Auto alias=%s are not enabled!", name.GetString());
            all = false;
            continue;
        }
        const CString alias = FindSiteAliasByAutoAlias(name);
        if (alias.IsEmpty()) {
            PrintLog(2, "Sorry, Can't find auto alias=%s in the map table, Please check the table in setting",
                     name.GetString());
            return rcode::kFailed;
        }
        int code = 0;
        if (!FindSiteByAlias(DEVLIST_CONNECTED, alias, &code)) all = false;
    }
    return all ? 1 : 0;
}

int CDevMng::ApplyAutoAdapterEnable(const std::vector<std::pair<CString, int>>& enables)
{
    int r = CheckAutoAliasAdapters(enables);
    if (r == 0 && m_cfg.AutoScanAndConnect) {
        // Has to come before the loop below, which looks for sites in the connected list only.
        r = AutoScanAndConnect();
        if (r != 0) return r;
    }
    if (r == rcode::kFailed) return rcode::kOperationFailed;
    for (const auto& [name, value] : enables) {
        const uint32_t mask = uint32_t(value);
        if (mask == 0) continue;
        const CString alias = FindSiteAliasByAutoAlias(name);
        if (alias.IsEmpty()) {
            PrintLog(2, "Sorry, Can't find auto alias=%s in the map table", name.GetString());
            return rcode::kOperationFailed;
        }
        int code = 0;
        SiteRef site = FindSiteByAlias(DEVLIST_CONNECTED, alias, &code);
        if (!site) {
            PrintLog(2, "Automatic: Find %s in the connected site queue failed, ErrCode:%d", alias.GetString(), code);
            return rcode::kOperationFailed;
        }
        PrintLog(0, "Set %s adapter enable=0x%02X automatically", alias.GetString(), mask);
        const LinkRef link = site->Link();
        r = SyncAdapterEnable(link.get(), mask);
        // Bit i stands for socket i: mask 0x05 activates sockets 0 and 2 and deactivates the
        // others.
        for (int i = 0; i < kMaxSiteSockets; ++i) site->SetSktActive(i, (mask >> i) & 1 ? 1 : 0);
        site->dwAdpEnMask = mask;
        // The panel pointer is loaded once, so the null test and the call use the same value.
        if (CDlgSiteBase* panel = site->pDlg.load()) panel->PostAdpEnable(mask);
    }
    return r;
}

int CDevMng::AutoScanAndConnect()
{
    if (!m_cfg.AutoEn) return 0;
    if (m_cfg.ScanUSB == 1) {
        ScanUsb();
        QueryUsbSites();
    }
    if (m_cfg.ScanNET == 1) ScanNet();

    CString devType;
    const bool projectLoaded = GProjInfo().GetLoadedDevType(devType);
    int result = 0;
    std::vector<CString> connected;
    size_t held = 0;
    for (const auto& [alias, name] : m_cfg.SiteMap) {
        int code = 0;
        // A mapped site this program holds already stays as it is: its
        // scanned copy reports it busy, which is no reason to fail.
        if (FindSiteByAlias(DEVLIST_CONNECTED, alias, &code)) {
            ++held;
            continue;
        }
        SiteRef site = FindSiteByAlias(DEVLIST_SCANNED, alias, &code);
        if (site) {
            // Sites of another type than the loaded project, and sites with a nonzero status, are
            // skipped without an error. With one site held, one of the wrong type and one busy,
            // the result is still 0.
            if (projectLoaded && site->strType != devType) continue;
            if (site->Status() != 0) continue;
            result = Connect(nullptr, site->strSN);
            if (result != 0) break;
            connected.push_back(alias);
        } else if (code == -1) {
            PrintLog(2, "Automatic scan find the site=%s has more than one site coordinated", alias.GetString());
            result = rcode::kOperationFailed;
            break;
        } else {
            PrintLog(1, "Automatic scan can't find the site=%s, it is configured in the AutoMap", alias.GetString());
        }
    }
    if (!connected.empty()) {
        LogConnectedAliases(connected);
    } else if (held == 0) {
        // Reached only if no site was connected now or held before; the code of a failed Connect
        // is then replaced by kOperationFailed.
        PrintLog(2, "No sites are connected automatically, please check whether the device is connected");
        result = rcode::kOperationFailed;
    }
    // Also releases a site that Connect put back into the scanned list after a failure.
    ReleaseAllDev(DEVLIST_SCANNED);
    return result;
}
