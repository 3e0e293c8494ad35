/*
 * Passes the shell's device calls on to the manager, mostly one for one and with its results
 * unchanged. GetConnectedSites does more: it turns site records into the plain values a panel
 * shows. The calls on the automation link fetch the link from the manager each time, so this class
 * keeps no link that could go stale.
 */
#include "CDevMngShellDevices.h"

#include "devlink/CDevMng.h"
#include "devlink/IAutomatic.h"

void CDevMngShellDevices::ScanAndConnectAuto() { m_mng.ScanAndConnectAuto(); }

std::vector<ShellSiteInfo> CDevMngShellDevices::GetConnectedSites()
{
    std::vector<ShellSiteInfo> out;
    for (const SiteRef& site : m_mng.SnapshotSites(DEVLIST_CONNECTED)) {
        // Empty references are skipped, so the result can be shorter than the snapshot; the order
        // of the rest is kept.
        if (!site) continue;
        ShellSiteInfo info;
        info.sn = site->strSN;
        info.alias = site->strAlias;
        info.model = site->strType;
        // A network site is shown by its address, a USB one by where it is plugged.
        if (!site->strIP.IsEmpty())
            info.address.Format("%s:%u", site->strIP.GetString(), unsigned(site->wNetPort));
        else
            info.address = site->strUsbLocation;
        // This plain pointer owns nothing and is good only as long as keep, set next, holds the
        // same record.
        info.record = site.get();
        // The panel keeps the record alive even when a release takes it out
        // of the list while the panel still shows it.
        info.keep = site;
        out.push_back(std::move(info));
    }
    return out;
}

int CDevMngShellDevices::FoundAgainCount() { return int(m_mng.FoundAgainCount()); }

void CDevMngShellDevices::ReleaseAllDev(int listKind) { m_mng.ReleaseAllDev(listKind); }

std::vector<std::function<void()>> CDevMngShellDevices::TakeReleases(int listKind)
{
    return m_mng.TakeReleases(listKind);
}

int CDevMngShellDevices::ResetSitesProject() { return m_mng.ResetSitesProject(); }

void CDevMngShellDevices::SetAdpNotifyPass(uint32_t pass) { m_mng.SetAdpNotifyPass(pass, 1); }

void CDevMngShellDevices::CloseAutomaticLink()
{
    // The link is closed through a local handle that lives until the end of this statement;
    // without a link nothing happens.
    if (auto link = m_mng.TakeAutomatic()) link->Close();
}

int CDevMngShellDevices::ConnectAutomatic(const CString& task) { return m_mng.ConnectAutomatic(task); }

int CDevMngShellDevices::DisconnectAutomatic() { return m_mng.CloseAutomatic(1); }

void CDevMngShellDevices::DeferAdapterCounterReport() { m_mng.DeferAdapterCounterReport(); }

std::function<int()> CDevMngShellDevices::TakeAutomaticClose(std::vector<std::function<void()>>& releases)
{
    // Passes the same 1 as DisconnectAutomatic, but the closing comes back as a function for the
    // caller to run.
    return m_mng.TakeAutomaticClose(1, releases);
}

bool CDevMngShellDevices::IsAutomaticOpen()
{
    // The handle is fetched once, so the null test and IsOpen speak of the same link. No link
    // counts as closed, as does any IsOpen answer other than 1.
    const auto link = m_mng.Automatic();
    return link && link->IsOpen() == 1;
}

void CDevMngShellDevices::LogAutomaticReconnect() { m_mng.PrintLog(0, "Automatic is connected, Disconnect it first"); }

// The manager gets the bare pointer and nothing here owns it, so the control must stay alive for
// as long as it is set.
void CDevMngShellDevices::SetPlcControl(IPlcControl* control) { m_mng.m_pPLCCtrl = control; }

int CDevMngShellDevices::AddSiteLostListener(std::function<void()> fn)
{
    // The number returned is the one RemoveSiteLostListener takes to end the listening.
    return m_mng.AddSiteLostListener(std::move(fn));
}

void CDevMngShellDevices::RemoveSiteLostListener(int id) { m_mng.RemoveSiteLostListener(id); }
