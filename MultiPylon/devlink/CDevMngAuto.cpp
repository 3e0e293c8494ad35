// Scanning and connecting without an operator: every idle site that
// answers is connected, as at start-up.
#include "CDevMng.h"
#include "project/CProjInfo.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"
#include "project/ModelTable.h"

#include <algorithm>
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
    CProjInfo& project = GProjInfo();
    const bool projectLoaded = !project.m_strProjFilePath.IsEmpty();
    const CString devType = projectLoaded ? project.GetProjDevType() : CString();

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
    };
    std::vector<Attempt> attempts;
    std::vector<std::thread> workers;
    const uint64_t deadline = GetTickCount64() + m_connectWalkMs;
    for (auto it = scanned.rbegin(); it != scanned.rend(); ++it) {
        const SiteRef& site = *it;
        if (!site) continue;
        if (site->dwStatus != 0) {
            PrintLog(0, "SiteSN=%s(%s) is not idle, ignored", site->strSN.GetString(), site->strAlias.GetString());
            continue;
        }
        if (projectLoaded && site->strType != devType) continue;
        attempts.push_back({site, 0});
    }
    for (size_t i = 0; i < attempts.size(); ++i) {
        Attempt& a = attempts[i];
        if (i > 0 && GetTickCount64() >= deadline) {
            PrintLog(LOG_WARNING, "Connect sites automatically stops after %u ms, %d sites are not tried",
                     m_connectWalkMs, int(attempts.size() - i));
            attempts.resize(i);
            break;
        }
        if ((a.site->dwLinkFlags & 1) != 0) {
            a.result = Connect(nullptr, a.site->strSN);
            continue;
        }
        try {
            workers.emplace_back([this, &a] { a.result = Connect(nullptr, a.site->strSN); });
        } catch (const std::system_error&) {
            // No thread to be had: this one connects here.
            a.result = Connect(nullptr, a.site->strSN);
        }
    }
    for (std::thread& w : workers) w.join();

    // Side by side, two sites of different models can both have connected
    // where one after the other the second would have been refused: the
    // first in walk order keeps its place, as it would have one by one.
    CString firstType;
    bool typed = false;
    {
        const SiteList before = SnapshotSites(DEVLIST_CONNECTED);
        for (const SiteRef& s : before) {
            if (!s || std::any_of(attempts.begin(), attempts.end(), [&](const Attempt& a) { return a.site == s; }))
                continue;
            firstType = s->strType;
            typed = true;
            break;
        }
    }
    int result = 0;
    int count = 0;
    for (Attempt& a : attempts) {
        if (a.result == 0) {
            if (!typed) {
                firstType = a.site->strType;
                typed = true;
            } else if (!IsSiteTypeMatch(m_cfg, a.site->strType, firstType)) {
                PrintLog(2, "The %s is not %s which type is the connected", a.site->strSN.GetString(),
                         firstType.GetString());
                ReleaseDev(DEVLIST_CONNECTED, a.site->strSN);
                a.result = rcode::devmng::kModelDiffers;
            }
        }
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
