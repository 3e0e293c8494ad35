// Scanning and connecting without an operator: every idle site that
// answers is connected, as at start-up.
#include "CDevMng.h"
#include "project/CProjInfo.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"
#include "project/ModelTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {
struct Attempt {
    SiteRef site;
    int result = 0;
    bool tried = false;
    bool done = false;   // of a connect on a worker: under the walk's lock
};

// The pending sites of one model, in walk order: those that suit the first
// pending site's model, or every one when the model is fixed already.
void SplitBatch(const CMultiCfg& cfg, const std::vector<Attempt*>& pending, bool fixed, const CString& model,
                std::vector<Attempt*>& batch, std::vector<Attempt*>& later)
{
    batch.clear();
    later.clear();
    const CString& first = fixed ? model : pending.front()->site->strType;
    for (Attempt* a : pending) {
        const bool fits = fixed || a == pending.front() || IsSiteTypeMatch(cfg, a->site->strType, first);
        (fits ? batch : later).push_back(a);
    }
}

// How many batches the pending sites make, one model after another.
size_t CountBatches(const CMultiCfg& cfg, std::vector<Attempt*> pending)
{
    size_t count = 0;
    std::vector<Attempt*> batch, later;
    while (!pending.empty()) {
        ++count;
        SplitBatch(cfg, pending, false, CString(), batch, later);
        pending.swap(later);
    }
    return count;
}
} // namespace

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
    std::vector<Attempt> attempts;
    const uint64_t deadline = GetTickCount64() + m_connectWalkMs;
    for (auto it = scanned.rbegin(); it != scanned.rend(); ++it) {
        const SiteRef& site = *it;
        if (!site) continue;
        if (site->Status() != 0) {
            PrintLog(0, "SiteSN=%s(%s) is not idle, ignored", site->strSN.GetString(), site->strAlias.GetString());
            continue;
        }
        if (projectLoaded && site->strType != devType) continue;
        attempts.push_back({site, 0, false, false});
    }
    // The connected sites share one model: the one of the sites connected
    // already, else the first's in walk order that connects. So the sites of
    // that model connect together as one batch; should none of them connect,
    // the next model in walk order gets its turn. A site of another model is
    // then refused by the connect itself, at once.
    // Batches take their turns in walk order, but none holds the walk for
    // more than its share: the time left divided among the batches left. A
    // batch whose connects are still waiting for their peers when its share
    // is spent goes on beside the next ones, so answers naming many models
    // cannot keep the programmers that answered from their turn.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    int inFlight = 0;   // batches whose network connects have not all ended: under doneLock
    std::atomic<int> launched{0};
    std::atomic<bool> stopped{false};
    // One connect: on the calling thread, its result handed to the walk.
    auto connectHere = [this, &doneLock, &doneSignal](Attempt* a) {
        const int result = Connect(nullptr, a->site->strSN);
        {
            std::lock_guard<std::mutex> l(doneLock);
            a->result = result;
            a->done = true;
        }
        doneSignal.notify_all();
    };
    // Whether a connect may still start. The first one always does; once the
    // walk has had its time none does, and the walk stops.
    auto mayStart = [&](Attempt* a) {
        if (launched.fetch_add(1) > 0 && GetTickCount64() >= deadline) stopped = true;
        if (stopped) {
            std::lock_guard<std::mutex> l(doneLock);
            a->done = true;   // nothing to wait for
            return false;
        }
        a->tried = true;
        return true;
    };
    // A batch's network sites, each connecting on a thread of its own,
    // started by a thread of the batch's own: a thread's start can take
    // tens of milliseconds on a loaded machine, and however many sites a
    // batch has, the walk starts the next batch when its share is spent.
    auto startNetwork = [&](std::vector<Attempt*> sites) {
        std::vector<std::thread> connects;
        for (Attempt* a : sites) {
            if (!mayStart(a)) continue;
            try {
                connects.emplace_back([&connectHere, a] { connectHere(a); });
            } catch (const std::system_error&) {
                // No thread to be had: this one connects here.
                connectHere(a);
            }
        }
        for (std::thread& c : connects) c.join();
    };
    std::vector<std::thread> starters;
    std::vector<Attempt*> pending;
    for (Attempt& a : attempts) pending.push_back(&a);
    std::vector<Attempt*> batch, later;
    bool overlapped = false;
    while (!pending.empty() && !stopped) {
        bool quiet = false;
        {
            std::lock_guard<std::mutex> l(doneLock);
            quiet = inFlight == 0;
        }
        // The model is fixed only by what connected while no earlier batch
        // can still connect a site that comes before it in walk order.
        const SiteList connected = SnapshotSites(DEVLIST_CONNECTED);
        const bool fixed = quiet && !connected.empty() && connected.front();
        SplitBatch(m_cfg, pending, fixed, fixed ? connected.front()->strType : CString(), batch, later);
        overlapped = overlapped || !quiet;
        const uint64_t now = GetTickCount64();
        const uint64_t share = now < deadline ? (deadline - now) / (1 + CountBatches(m_cfg, later)) : 0;
        const auto turnEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(share);
        if (launched > 0 && now >= deadline) {
            stopped = true;
            break;
        }

        std::vector<Attempt*> network, usb;
        for (Attempt* a : batch) ((a->site->dwLinkFlags & 1) == 0 ? network : usb).push_back(a);
        if (!network.empty()) {
            // Counted as under way before the starter runs, so the next
            // batch never takes the model as fixed while these may connect.
            {
                std::lock_guard<std::mutex> l(doneLock);
                ++inFlight;
            }
            try {
                starters.emplace_back([&startNetwork, &doneLock, &inFlight, network] {
                    startNetwork(network);
                    std::lock_guard<std::mutex> l(doneLock);
                    --inFlight;
                });
            } catch (const std::system_error&) {
                startNetwork(network);
                std::lock_guard<std::mutex> l(doneLock);
                --inFlight;
            }
        }
        // USB sites connect on this thread.
        for (Attempt* a : usb)
            if (mayStart(a)) connectHere(a);
        {
            std::unique_lock<std::mutex> l(doneLock);
            doneSignal.wait_until(l, turnEnd, [&batch] {
                return std::all_of(batch.begin(), batch.end(), [](const Attempt* a) { return a->done; });
            });
        }
        pending.swap(later);
    }
    for (std::thread& s : starters) s.join();
    if (stopped) {
        int notTried = 0;
        for (const Attempt& a : attempts) notTried += a.tried ? 0 : 1;
        PrintLog(LOG_WARNING, "Connect sites automatically stops after %u ms, %d sites are not tried", m_connectWalkMs,
                 notTried);
    }

    // Batches that ran side by side may each have connected a site: the
    // first in walk order keeps its place, as it would have one batch after
    // the other, and a site of another model that connected after it is
    // refused now and let go again.
    if (overlapped) {
        const Attempt* first = nullptr;
        for (Attempt& a : attempts) {
            if (!a.tried || a.result != 0) continue;
            if (!first) {
                first = &a;
                continue;
            }
            if (IsSiteTypeMatch(m_cfg, a.site->strType, first->site->strType)) continue;
            PrintLog(2, "The %s is not %s which type is the connected", a.site->strSN.GetString(),
                     first->site->strType.GetString());
            ReleaseDev(DEVLIST_CONNECTED, a.site->strSN);
            a.result = rcode::devmng::kModelDiffers;
        }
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
