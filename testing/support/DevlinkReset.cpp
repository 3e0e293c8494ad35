// The device layer's process-wide objects back to their start: the device
// manager without sites, with the settings, scan parameters and countdown it
// starts with and no ports installed; no USB host, lock folder, remote sink
// or security handler.
#include "ProcessReset.h"

#include "devlink/CDevMng.h"
#include "devlink/CDevUsb.h"
#include "devlink/CUsbLibHost.h"
#include "devlink/CmdExchange.h"
#include "devlink/IMESWeb.h"
#include "devlink/IRemoteSink.h"

#include <cstring>
#include <mutex>

namespace {
void ResetDevlink()
{
    CDevMng& manager = GDevMng();
    manager.ReleaseAll();
    manager.m_cfg = CMultiCfg();
    manager.m_cfg.ScanUSB = 1;   // the manager's own defaults until the settings are read
    manager.m_cfg.ScanNET = 0;
    manager.SetAdpNotifyPass(1, 0);
    manager.SetNetScanPorts(kNetScanLocalPort, kNetScanRemotePort);
    manager.SetNetScanTimeout(kNetScanRecvTimeoutMs);
    manager.SetNetLinkPort(kPylonNetPort);
    manager.SetProjectDownloader(nullptr);
    manager.SetSiteReport(nullptr);
    manager.SetSecureCommit(nullptr);
    manager.m_pPLCCtrl = nullptr;
    delete manager.m_pMESWeb;
    manager.m_pMESWeb = nullptr;
    manager.SetAutomatic(nullptr);
    manager.SetAutomationPort(AutomationPort());
    {
        std::lock_guard<CCriticalSection> l(manager.m_csList);
        std::memset(manager.m_countdown, 0, sizeof manager.m_countdown);
    }
    SetUsbHost(nullptr);
    CDevUsb::SetLockFolder(std::string());
    SetRemoteSink(nullptr);
    SetSecurityRequestHandler(nullptr);
}
} // namespace

extern "C" {
extern const bool MpTestSupportDevlink;
const bool MpTestSupportDevlink = support::AddReset(support::Layer::Devlink, ResetDevlink);
}
