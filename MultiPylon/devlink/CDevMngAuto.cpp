// Scanning and connecting without an operator: every idle site that
// answers is connected, as at start-up.
#include "CDevMng.h"
#include "project/CProjInfo.h"
#include "common/platform/TimeUtil.h"
#include "project/ModelTable.h"

#include <system_error>
#include <thread>
#include <vector>

int CDevMng::ScanAndConnectAuto()
{
    PrintLog(1, "-----------Scan and connect sites automatically  Start ----------");
    if (m_cfg.ScanUSB == 1) {
        ScanUsb();
        QueryUsbSites();
    }
    if (m_cfg.ScanNET == 1) ScanNet();

    // Only sites that suit the loaded project are worth connecting.
    CString devType;
    const bool projectLoaded = GProjInfo().GetLoadedDevType(devType);

    // A copy of the list: records leave the scanned list as they connect.
    SiteList scanned = SnapshotSites(DEVLIST_SCANNED);
    // The walk goes newest-first. Network sites connect side by side, each
    // on a thread of its own within its link's own time-outs: a peer that
    // accepts and never answers costs one time-out, not one per peer before
    // the real programmers get their turn. USB sites connect on this thread.
    // However many sites answered, start-up goes on: once the walk has had
    // its time no further connect starts (one under way is not cut short).
    struct Attempt {
        SiteRef site;
        int result = 0;
        bool tried = false;
    };
    std::vector<Attempt> attempts;
    const uint64_t deadline = GetTickCount64() + m_connectWalkMs;
    for (auto it = scanned.rbegin(); it != scanned.rend(); ++it) {
        const SiteRef& site = *it;
        if (!site) continue;
        if (site->dwStatus != 0) {
            PrintLog(0, "SiteSN=%s(%s) is not idle, ignored", site->strSN.GetString(), site->strAlias.GetString());
            continue;
        }
        if (projectLoaded && site->strType != devType) continue;
        attempts.push_back({site, 0, false});
    }
    // The connected sites share one model: the one of the sites connected
    // already, else the first's in walk order that connects. So the sites of
    // that model connect together; should none of them connect, the next
    // model in walk order gets its turn. A site of another model is then
    // refused by the connect itself, at once.
    std::vector<Attempt*> pending;
    for (Attempt& a : attempts) pending.push_back(&a);
    int launched = 0;
    while (!pending.empty()) {
        const SiteList connected = SnapshotSites(DEVLIST_CONNECTED);
        const bool fixed = !connected.empty() && connected.front();
        const CString model = fixed ? connected.front()->strType : pending.front()->site->strType;
        std::vector<Attempt*> batch, later;
        for (Attempt* a : pending) {
            const bool fits = fixed || a == pending.front() || IsSiteTypeMatch(m_cfg, a->site->strType, model);
            (fits ? batch : later).push_back(a);
        }
        std::vector<std::thread> workers;
        for (size_t i = 0; i < batch.size(); ++i) {
            Attempt* a = batch[i];
            if (launched > 0 && GetTickCount64() >= deadline) {
                PrintLog(LOG_WARNING, "Connect sites automatically stops after %u ms, %d sites are not tried",
                         m_connectWalkMs, int(batch.size() - i + later.size()));
                later.clear();
                break;
            }
            ++launched;
            a->tried = true;
            if ((a->site->dwLinkFlags & 1) == 0) {
                try {
                    workers.emplace_back([this, a] { a->result = Connect(nullptr, a->site->strSN); });
                    continue;
                } catch (const std::system_error&) {
                    // No thread to be had: this one connects here.
                }
            }
            a->result = Connect(nullptr, a->site->strSN);
        }
        for (std::thread& w : workers) w.join();
        pending.swap(later);
    }

    int result = 0;
    int count = 0;
    for (const Attempt& a : attempts) {
        if (!a.tried) continue;
        result = a.result;
        if (a.result != 0) {
            PrintLog(0, "Connect SN=%s(%s) failed, ErrCode=%d", a.site->strSN.GetString(), a.site->strAlias.GetString(),
                     a.result);
        } else {
            ++count;
            PrintLog(0, "Connect SN=%s(%s) successfully", a.site->strSN.GetString(), a.site->strAlias.GetString());
        }
    }
    PrintLog(0, "Total sites=%d is connected automatically", count);
    PrintLog(1, "-----------Scan and connect sites automatically  End   ----------");
    SortConnectedSites();
    ReleaseAllDev(DEVLIST_SCANNED);
    return result;
}
