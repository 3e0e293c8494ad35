/*
 * Refreshes the adapter counters of the connected sites, picks out the adapters that have reached
 * their threshold and hands the result as JSON to the operator's notification.
 * CheckAdapterCounters drives it: for each site it sends the refresh commands first and then lets
 * BuildAdapterNotifyJson read the site's table and add to one shared JSON root. The settings are
 * read once at the start, so one check uses the same thresholds for all sites. A scope guard holds
 * the manager's pass flag at 0 until the check returns.
 */
#include "CAdapterNotify.h"
#include "RecordSitesInfo.h"

#include "common/CLogMsg.h"
#include "common/CSysLog.h"
#include "devlink/CDevMng.h"
#include "devlink/CmdExchange.h"
#include "devlink/CPylonDev.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteInfoReader.h"

#include <cstdio>

namespace {
// A limit of this value marks an adapter entry without a counter; such entries are skipped.
constexpr uint32_t kNoCounter = 0xFFFFFFFF;

// Clears the pass flag for the check's duration, whatever way it ends.
class PassFlagGuard {
public:
    explicit PassFlagGuard(CDevMng& m) : m_mng(m) { Set(0); }
    ~PassFlagGuard() { Set(1); }
    PassFlagGuard(const PassFlagGuard&) = delete;
    PassFlagGuard& operator=(const PassFlagGuard&) = delete;

private:
    void Set(uint32_t pass)
    {
        m_mng.SetAdpNotifyPass(pass, 0);
        DebugPrint("SetAdpNotifyPass isPass=%d,bEixtApp=%d", int(pass), 0);
    }
    CDevMng& m_mng;
};
} // namespace

CAdapterNotify::Settings CAdapterNotify::SettingsOf(const CDevMng& manager)
{
    const CMultiCfg& cfg = manager.m_cfg;
    Settings s;
    s.notifyEn = cfg.NotifyEn;
    s.absEn = cfg.AbsEn;
    s.absValue = uint32_t(cfg.AbsValue);
    s.percentValue = uint32_t(cfg.PercentValue);
    return s;
}

uint64_t CAdapterNotify::Threshold(uint32_t limit, const Settings& settings)
{
    if (settings.absEn) return settings.absValue;
    // Integer division rounds down: a limit of 50000 at 70 percent gives 35000, a limit of 99
    // gives 69.
    return uint64_t(limit) * settings.percentValue / 100;
}

int CAdapterNotify::BuildAdapterNotifyJson(const SITEINFO& site, const Settings& settings, Json::Value& root,
                                           int& found)
{
    Json::Value item(Json::objectValue);
    item["SiteSN"] = site.strSN.str();
    item["SiteAlias"] = site.strAlias.str();
    const AdapterTable adapters = site.Adapters();
    const uint32_t count = adapters.count < uint32_t(kMaxSiteSockets) ? adapters.count : kMaxSiteSockets;
    for (uint32_t i = 0; i < count; ++i) {
        const AdapterRecord& a = adapters.records[i];
        if (a.limit == kNoCounter) continue;
        const uint64_t threshold = Threshold(a.limit, settings);
        // Reaching the threshold is enough: with 35000, a count of 35000 is reported and 34999 is
        // not.
        if (uint64_t(a.current) < threshold) continue;
        // 16 hexadecimal digits and the terminating zero.
        char serial[17];
        std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(a.serial));
        Json::Value adapter(Json::objectValue);
        adapter["SKT"] = int(i + 1);
        adapter["ADPSN"] = serial;
        adapter["LimitCnt"] = Json::UInt(a.limit);
        adapter["CurrentCnt"] = Json::UInt(a.current);
        adapter["FailCnt"] = Json::UInt(a.failCount);
        adapter["MaxNotify"] = Json::UInt64(threshold);
        item["Adapters"].append(adapter);
        found = 1;
    }
    // Once one site had something to report, every later site is listed too.
    if (found == 1) root["AdapterInfo"].append(item);
    return 0;
}

int CAdapterNotify::CheckAdapterCounters(const ShowNotification& show)
{
    // Declared before everything else so that its destructor runs last, on an exception too. The
    // flag therefore stays 0 while show waits for the operator.
    PassFlagGuard pass(m_mng);
    const Settings settings = SettingsOf(m_mng);
    Json::Value root(Json::objectValue);
    int found = 0;
    int result = 0;
    if (settings.notifyEn) {
        for (const SiteRef& site : m_mng.SnapshotSites(DEVLIST_CONNECTED)) {
            if (!site) continue;
            const LinkRef link = site->Link();
            // A site without a link or a downloaded project is neither refreshed nor collected,
            // but still reaches the system log step below.
            if (link && site->dwProjDownloaded != 0) {
                CustomDoCmd(link.get(),
                            CheckFirmwareVersion(link.get(), "V0.75") ? TAG_ADP_COUNTER_BLOCKS : TAG_ADP_COUNTER,
                            nullptr, 0);
                // Both commands must precede the build, which reads counters and serial numbers
                // from the site's table.
                CustomDoCmd(link.get(), TAG_ADP_SERIALS, nullptr, 0);
                // found is carried from site to site and not reset, which is what makes the later
                // sites appear in the list.
                result = BuildAdapterNotifyJson(*site, settings, root, found);
            }
            if (m_mng.m_cfg.SysLogEnable == 1 && m_sysLog) {
                CString record, event;
                GetRecordSitesInfoJson(m_mng, record);
                m_sysLog->MakeEvent("RECORDSITESINFO", record, event);
                if (!event.IsEmpty()) m_sysLog->WriteLine(event);
            }
        }
    }
    if (found) {
        // Replaced only when something was found, so a check without findings leaves the earlier
        // JSON in place.
        m_json = Json::StyledWriter().write(root);
        DebugPrint("m_DlgNotifyInfo.DoModal()-------");
        if (m_mng.m_cfg.OEMName == "Belmoric" && show) {
            m_log.PrintLog(1, ">>>>>>>>>>>Showing Adapter Counter Notification");
            show(m_json);
            m_log.PrintLog(1, ">>>>>>>>>>>Adapter Counter Notification is comfirmed");
        }
    }
    return result;
}
