#include "CDevMng.h"
#include "CDlgSiteBase.h"
#include "IMESWeb.h"
#include "common/CNetSocket.h"
#include "CPylonDev.h"
#include "project/CProjInfo.h"
#include "CmdExchange.h"
#include "SiteInfoReader.h"
#include "SiteModels.h"
#include "common/ReturnCodes.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

CDevMng::CDevMng()
{
    m_ports.watch = this;
    std::memset(m_countdown, 0, sizeof m_countdown);
    // Defaults of the scans until the settings file is read.
    m_cfg.ScanUSB = 1;
    m_cfg.ScanNET = 0;
    // A failed start of the socket library only shows later, at the first scan.
    NetStartup();
    ReleaseAll();
    SetAdpNotifyPass(1, 0);
}

CDevMng::~CDevMng()
{
    delete m_pMESWeb;
    m_pMESWeb = nullptr;
    ReleaseAll();
    if (m_pOEM) {
        if (m_oemFactory.destroy) m_oemFactory.destroy(m_pOEM);
        m_pOEM = nullptr;
    }
}

CDevMng& GDevMng()
{
    static CDevMng manager;
    // The project's header check asks the one manager which model is
    // connected and whether a project's device type suits it.
    static const bool hooked = [] {
        GProjInfo().SetSiteTypeCheck([] { return GDevMng().GetConnectedSiteType(); },
                                     [](const CString& siteType, const CString& devType) {
                                         return IsSiteTypeMatch(GDevMng().m_cfg, siteType, devType);
                                     });
        return true;
    }();
    (void)hooked;
    return manager;
}

// ---------------------------------------------------------------- lists

SiteList* CDevMng::ListOf(int listKind)
{
    if (listKind == DEVLIST_SCANNED) return &m_scanned;
    if (listKind == DEVLIST_CONNECTED) return &m_connected;
    return nullptr;
}

const SiteList* CDevMng::ListOf(int listKind) const
{
    return const_cast<CDevMng*>(this)->ListOf(listKind);
}

SiteList CDevMng::SnapshotSites(int listKind) const
{
    std::lock_guard<CCriticalSection> l(m_csList);
    const SiteList* list = ListOf(listKind);
    return list ? *list : SiteList();
}

size_t CDevMng::FoundAgainCount() const
{
    std::lock_guard<CCriticalSection> l(m_csList);
    return m_foundAgain.size();
}

bool CDevMng::AddSite(int listKind, SiteRef site)
{
    if (!site) return false;
    std::lock_guard<CCriticalSection> l(m_csList);
    SiteList* list = ListOf(listKind);
    if (!list) return false;
    list->push_back(std::move(site));
    return true;
}

bool CDevMng::RemoveSite(const SITEINFO* site)
{
    std::lock_guard<CCriticalSection> l(m_csList);
    for (SiteList* list : {&m_scanned, &m_connected}) {
        auto it = std::find_if(list->begin(), list->end(), [site](const SiteRef& r) { return r.get() == site; });
        if (it != list->end()) {
            list->erase(it);
            return true;
        }
    }
    return false;
}

size_t CDevMng::SiteCountOf(int listKind) const
{
    std::lock_guard<CCriticalSection> l(m_csList);
    const SiteList* list = ListOf(listKind);
    return list ? list->size() : 0;
}

SiteRef CDevMng::RefOf(const SITEINFO* site) const
{
    std::lock_guard<CCriticalSection> l(m_csList);
    for (const SiteList* list : {&m_scanned, &m_connected})
        for (const SiteRef& r : *list)
            if (r.get() == site) return r;
    return nullptr;
}

CString CDevMng::GetConnectedSiteType()
{
    std::lock_guard<CCriticalSection> l(m_csList);
    if (m_connected.empty() || !m_connected.front()) return CString();
    return m_connected.front()->strType;
}

// ---------------------------------------------------------------- release

void CDevMng::ReleaseRecord(const SiteRef& site, const std::vector<PresentUsbEntry>& present)
{
    if (!site) return;
    const LinkRef link = site->Link();
    bool interrupted = false;
    if (link) {
        if (link->m_csExchange.TryLock()) {
            // No exchange runs: the programmer is let go with the release
            // command, and every exchange asked for from now on is refused.
            const uint32_t status = site->Status();
            if (link->IsConnected() == 1 && status != 0) {
                if (status != 2 || IsUsbPresent(present, site.get())) {
                    DoCmd(CMD_RELEASE, link.get(), nullptr, 0, nullptr);
                } else {
                    PrintLog(LOG_WARNING, "The %s is unconnected with PC physically, Don't need to free it",
                             site->strAlias.GetString());
                }
                link->Disconnect();
            }
            link->MarkReleased();
            link->m_csExchange.Unlock();
        } else {
            // An exchange runs on another thread. It is ended, not waited
            // for: a programmer that keeps sending requests would hold the
            // release for ever.
            interrupted = true;
            link->MarkReleased();
            link->CloseLink();
            PrintLog(LOG_WARNING, "%s is released while a command runs on it: the link is closed",
                     site->strAlias.GetString());
        }
    }
    // The record's workers are joined once nothing can hold them on the link.
    site->jobThread.Stop();
    site->customThread.Stop();
    if (link) {
        // Whatever exchange another thread still runs on the link has failed
        // by now; once it is out, no other comes in.
        link->m_csExchange.Lock();
        if (interrupted) link->Disconnect();
        link->m_csExchange.Unlock();
    }
    // Taken in one step: a panel the window thread takes away meanwhile is
    // never released here as well.
    if (CDlgSiteBase* panel = site->pDlg.exchange(nullptr)) {
        // The panel stops its own worker as it goes.
        panel->ReleasePanel();
    }
    // The link itself goes with the last thread that holds it.
    site->TakeLink();
}

int CDevMng::ReleaseDev(int listKind, const CString& sn)
{
    const std::vector<std::function<void()>> releases = TakeReleasesOf(listKind, sn);
    for (const std::function<void()>& release : releases) release();
    // The records themselves go with the last reference, outside the lock.
    return releases.empty() ? 0 : 1;
}

std::vector<std::function<void()>> CDevMng::TakeReleasesOf(int listKind, const CString& sn)
{
    std::vector<std::function<void()>> releases;
    if (!ListOf(listKind)) return releases;
    auto present = std::make_shared<std::vector<PresentUsbEntry>>();
    EnumPresentUsb(*present);
    SiteList released;
    {
        std::lock_guard<CCriticalSection> l(m_csList);
        SiteList& list = *ListOf(listKind);
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i] && list[i]->strSN == sn) {
                released.push_back(list[i]);
                list.erase(list.begin() + long(i));
            }
        }
        if (listKind == DEVLIST_SCANNED) KeepFoundAgain(released);
    }
    for (const SiteRef& site : released)
        releases.push_back([this, site, present] { ReleaseRecord(site, *present); });
    return releases;
}

int CDevMng::ReleaseAllDev(int listKind)
{
    if (!ListOf(listKind)) return 0;
    for (const std::function<void()>& release : TakeReleases(listKind)) release();
    return 1;
}

std::vector<std::function<void()>> CDevMng::TakeReleases(int listKind)
{
    std::vector<std::function<void()>> releases;
    if (!ListOf(listKind)) return releases;
    SiteList released;
    {
        std::lock_guard<CCriticalSection> l(m_csList);
        released.swap(*ListOf(listKind));
        // All connected sites go: so do those found again.
        if (listKind == DEVLIST_CONNECTED) m_foundAgain.clear();
        else KeepFoundAgain(released);
    }
    DebugPrint("CDevMng::ReleaseAllDev Cnt=%d", int(released.size()));
    if (released.empty()) return releases;
    auto present = std::make_shared<std::vector<PresentUsbEntry>>();
    EnumPresentUsb(*present);
    releases.reserve(released.size());
    if (listKind == DEVLIST_CONNECTED && m_adapterReportDue.exchange(false)) {
        // Each site is asked for its counters before its release command,
        // on the release's own thread; the last to end writes the report
        // with the sites that answered, in their order.
        struct Gather {
            SiteList sites;
            std::vector<char> answered;
            std::atomic<size_t> left{0};
        };
        auto gather = std::make_shared<Gather>();
        gather->sites = released;
        gather->answered.assign(released.size(), 0);
        gather->left = released.size();
        for (size_t i = 0; i < released.size(); ++i)
            releases.push_back([this, gather, i, present] {
                const SiteRef& site = gather->sites[i];
                gather->answered[i] = RefreshAdapterCounters(*site, true) ? 1 : 0;
                if (!gather->answered[i])
                    PrintLog(LOG_WARNING, "Site=%s did not answer, its adapter counters are not saved",
                             site->strAlias.GetString());
                ReleaseRecord(site, *present);
                if (--gather->left != 0) return;
                SiteList answered;
                for (size_t k = 0; k < gather->sites.size(); ++k)
                    if (gather->answered[k]) answered.push_back(gather->sites[k]);
                WriteAdapterCounterReport(answered);
            });
        return releases;
    }
    for (const SiteRef& site : released)
        releases.push_back([this, site, present] { ReleaseRecord(site, *present); });
    return releases;
}

void CDevMng::KeepFoundAgain(SiteList& released)
{
    for (auto it = released.begin(); it != released.end();) {
        auto again = std::find(m_foundAgain.begin(), m_foundAgain.end(), *it);
        if (again == m_foundAgain.end()) {
            ++it;
            continue;
        }
        m_foundAgain.erase(again);
        // Connected as before, its programmer still lost (the new link is not open).
        (*it)->SetStatus(((*it)->dwLinkFlags & 1) ? 2 : 3);
        m_connected.push_back(*it);
        it = released.erase(it);
    }
}

int CDevMng::ReleaseAll()
{
    // Connected sites, then scanned ones, each release on a thread of its
    // own, and all of them waited for: a programmer that does not answer
    // holds only its own release command, so the whole costs one exchange's
    // time-out however many programmers are broken.
    std::vector<std::function<void()>> releases = TakeReleases(DEVLIST_CONNECTED);
    for (std::function<void()>& release : TakeReleases(DEVLIST_SCANNED)) releases.push_back(std::move(release));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < releases.size(); ++i) {
        try {
            threads.emplace_back([&release = releases[i]] { release(); });
        } catch (const std::system_error&) {
            releases[i]();   // no thread to be had: this one waits its turn
        }
    }
    if (!releases.empty()) releases[0]();
    for (std::thread& t : threads) t.join();
    return 1;
}

// ---------------------------------------------------------------- lost sites

void CDevMng::LinkLost(CPylonDev& link)
{
    // A link that never made its site connected (a scan's question, a
    // connect that failed) takes nothing shown with it.
    SITEINFO* site = link.GetSite();
    const uint32_t status = site ? site->Status() : 0;
    if (status != 2 && status != 3) return;
    if (CDlgSiteBase* panel = site->pDlg) panel->LinkLost();
    std::lock_guard<std::mutex> l(m_lostLock);
    for (const auto& listener : m_lostListeners) listener.second();
}

int CDevMng::AddSiteLostListener(std::function<void()> fn)
{
    std::lock_guard<std::mutex> l(m_lostLock);
    const int id = ++m_lostListenerId;
    m_lostListeners.emplace_back(id, std::move(fn));
    return id;
}

void CDevMng::RemoveSiteLostListener(int id)
{
    std::function<void()> gone;
    {
        std::lock_guard<std::mutex> l(m_lostLock);
        auto it = std::find_if(m_lostListeners.begin(), m_lostListeners.end(),
                               [id](const auto& listener) { return listener.first == id; });
        if (it == m_lostListeners.end()) return;
        gone = std::move(it->second);
        m_lostListeners.erase(it);
    }
    // What the listener holds goes outside the lock.
}

// ---------------------------------------------------------------- others

void CDevMng::SetAdpNotifyPass(uint32_t pass, uint32_t exiting)
{
    {
        std::lock_guard<std::mutex> l(m_notifyMutex);
        m_adpNotifyPass = pass;
        m_appExiting = exiting;
    }
    DebugPrint("SetAdpNotifyPass isPass=%d,bEixtApp=%d", int(pass), int(exiting));
}

uint32_t CDevMng::GetAdpNotifyPass()
{
    std::lock_guard<std::mutex> l(m_notifyMutex);
    return m_adpNotifyPass;
}

uint32_t CDevMng::GetAppExiting()
{
    std::lock_guard<std::mutex> l(m_notifyMutex);
    return m_appExiting;
}

void CDevMng::SetOEMFactory(OEMFactory factory) { m_oemFactory = std::move(factory); }

int CDevMng::CreateOEM(CString brandName)
{
    COEMBase* oem = m_oemFactory.create ? m_oemFactory.create(brandName) : nullptr;
    if (!oem) return rcode::kFailed;
    if (m_pOEM && m_oemFactory.destroy) m_oemFactory.destroy(m_pOEM);
    m_pOEM = oem;
    if (m_oemFactory.setBuildVersion) m_oemFactory.setBuildVersion(m_pOEM, m_cfg.BuildVersion);
    return rcode::kOk;
}
