// The shell's view of the device manager: the start-up scan and connect,
// and the connected sites in connection order.
#pragma once

#include "site/ui/IShellDevices.h"

// Lets the shell work against the IShellDevices interface while a device manager does the work
// behind it. The adapter borrows that manager and has no other state, so whatever a call changes
// is changed in the manager itself.
class CDevMng;

class CDevMngShellDevices : public IShellDevices {
public:
    // The manager must outlive this object. Construction only stores the reference and makes no
    // call on it.
    explicit CDevMngShellDevices(CDevMng& manager) : m_mng(manager) {}
    void ScanAndConnectAuto() override;
    std::vector<ShellSiteInfo> GetConnectedSites() override;
    int FoundAgainCount() override;
    void ReleaseAllDev(int listKind) override;
    std::vector<std::function<void()>> TakeReleases(int listKind) override;
    int ResetSitesProject() override;
    void SetAdpNotifyPass(uint32_t pass) override;
    void CloseAutomaticLink() override;
    int ConnectAutomatic(const CString& task) override;
    int DisconnectAutomatic() override;
    void DeferAdapterCounterReport() override;
    std::function<int()> TakeAutomaticClose(std::vector<std::function<void()>>& releases) override;
    bool IsAutomaticOpen() override;
    void LogAutomaticReconnect() override;
    void SetPlcControl(IPlcControl* control) override;
    int AddSiteLostListener(std::function<void()> fn) override;
    void RemoveSiteLostListener(int id) override;

private:
    // Being a reference it is never null and cannot be pointed at another manager later.
    CDevMng& m_mng;
};
