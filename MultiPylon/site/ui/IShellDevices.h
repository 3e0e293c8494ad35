// What the windows need of the device manager: the start-up scan and
// connect, and the connected sites in connection order. The shell adapts the
// device manager to it (CDevMngShellDevices); the tests and the demo window
// drive the windows with their own simulated sites.
#pragma once

#include "common/ReturnCodes.h"

#include "common/platform/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IPlcControl;

struct SITEINFO;

struct ShellSiteInfo {
    CString sn;       // the site's serial number
    CString alias;
    CString model;
    CString address;  // where the site is reached, for the panel's header
    // The device manager's record of the site: the site view stores the
    // site's panel in it and clears it again when the panel goes.
    SITEINFO* record = nullptr;
    // The device manager's shared reference of the record, when it keeps
    // records shared: a panel holding it keeps the record alive.
    std::shared_ptr<SITEINFO> keep;
};

class IShellDevices {
public:
    virtual ~IShellDevices() = default;
    // Scans USB and the network as configured, connects every idle scanned
    // site and releases the rest. Blocking: the shell calls it on a worker.
    virtual void ScanAndConnectAuto() = 0;
    // A snapshot of the connected sites, in connection order.
    virtual std::vector<ShellSiteInfo> GetConnectedSites() = 0;
    // Connected sites whose lost programmer answered a scan again: they wait
    // in the scanned list to be connected, and are lost sites till then.
    virtual int FoundAgainCount() { return 0; }
    // Releases every site of a list (2 the connected list, 1 the scanned
    // list): each gets the release command and is disconnected.
    virtual void ReleaseAllDev(int listKind) { (void)listKind; }
    // The same in two steps: the sites leave the list at once, and one
    // release per site comes back, to be run on a thread of its own (a
    // programmer that does not answer holds only its own). Without that
    // split the sites are released here and nothing comes back.
    virtual std::vector<std::function<void()>> TakeReleases(int listKind)
    {
        ReleaseAllDev(listKind);
        return {};
    }
    // From now on the adapter counter report is gathered with the connected
    // sites' releases (TakeReleases) and written after the last of them.
    virtual void DeferAdapterCounterReport() {}
    // The sites download the project again at their next job.
    virtual int ResetSitesProject() { return 0; }
    // 1 when no operation countdown is pending.
    virtual int IsCountdownFinished() { return 1; }
    // 0 when a countdown is pending and the operator declines to go on.
    virtual int ConfirmCountdown() { return 1; }
    // Settles the adapter notification when the program ends in server mode.
    virtual void SetAdpNotifyPass(uint32_t pass) { (void)pass; }
    // Closes and deletes the automation link, if one is held.
    virtual void CloseAutomaticLink() {}
    // Menu Automatic: connects the configured automation link and hands it
    // the task text (empty when the link takes none): 0, or the failure;
    // and closes it with the sites it feeds.
    virtual int ConnectAutomatic(const CString& task)
    {
        (void)task;
        return rcode::automation::kNoLink;
    }
    virtual int DisconnectAutomatic() { return 0; }
    // Disconnect in two steps: the link and the sites it connected leave
    // the device manager at once; the link's close (Disconnect's result)
    // and one release per site come back, to be run off the GUI thread.
    // Without that split all is done here and only the result comes back.
    virtual std::function<int()> TakeAutomaticClose(std::vector<std::function<void()>>& releases)
    {
        (void)releases;
        const int result = DisconnectAutomatic();
        return [result] { return result; };
    }
    // An automation link is held and open.
    virtual bool IsAutomaticOpen() { return false; }
    // Logs that the open link is closed before it is connected again.
    virtual void LogAutomaticReconnect() {}
    // The shell's PLC communication control for the PLC link (none: the
    // control is gone); the control outlives every link made with it.
    virtual void SetPlcControl(IPlcControl* control) { (void)control; }
    // The windows hear at once of a connected site whose programmer was
    // lost, whatever exchange found it: fn runs on that exchange's thread
    // and only posts. The id is for RemoveSiteLostListener, after which fn
    // is never called; 0 where the devices tell of no loss.
    virtual int AddSiteLostListener(std::function<void()> fn)
    {
        (void)fn;
        return 0;
    }
    virtual void RemoveSiteLostListener(int id) { (void)id; }
};

// Stands in while no device manager is wired: finds nothing.
class CNoShellDevices : public IShellDevices {
public:
    void ScanAndConnectAuto() override {}
    std::vector<ShellSiteInfo> GetConnectedSites() override { return {}; }
};
