/*
 * Keeps a lockable working copy of the demo settings between a window and the shared DemoCfg. The
 * constructor fills it from the site states, ApplySettings writes it back as states, and
 * RefreshSites rereads only the enable flags. Rows are built once and share their index with
 * cfg.sites, so the configuration must outlive the model and keep its site order.
 */
#include "CDemoModel.h"

CDemoModel::CDemoModel(DemoCfg& cfg) : m_cfg(cfg), m_delay(cfg.Delay)
{
    for (int i = 0; i < cfg.ActiveSites(); ++i) {
        std::vector<Socket> row(VirtualSite::kSockets);
        const VirtualSite& site = *cfg.sites[size_t(i)];
        for (int k = 0; k < VirtualSite::kSockets; ++k) {
            const int state = site.state[k];
            row[size_t(k)].enabled = state > 0;
            // A positive state that is neither kPass nor kFail gives an enabled socket without a
            // choice.
            row[size_t(k)].choice = state == VirtualSite::kFail ? kNG : state == VirtualSite::kPass ? kOK : kNone;
        }
        m_sockets.push_back(std::move(row));
    }
}

int CDemoModel::SiteCount() const { return int(m_sockets.size()); }

CString CDemoModel::Alias(int site) const
{
    return site >= 0 && site < SiteCount() ? m_cfg.sites[size_t(site)]->strAlias : CString();
}

bool CDemoModel::Exists(int site, int socket) const
{
    // Takes no lock itself, because Enabled, Choice and SetChoice call it while holding m_lock,
    // which is not recursive.
    if (site < 0 || site >= SiteCount() || socket < 0 || socket >= VirtualSite::kSockets) return false;
    return m_cfg.sites[size_t(site)]->state[socket] != VirtualSite::kAbsent;
}

bool CDemoModel::Enabled(int site, int socket) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return Exists(site, socket) && m_sockets[size_t(site)][size_t(socket)].enabled;
}

int CDemoModel::Choice(int site, int socket) const
{
    std::lock_guard<std::mutex> l(m_lock);
    return Exists(site, socket) ? m_sockets[size_t(site)][size_t(socket)].choice : kNone;
}

void CDemoModel::SetChoice(int site, int socket, int choice)
{
    std::lock_guard<std::mutex> l(m_lock);
    // The value is stored unchecked; ApplySettings turns anything but kOK or kNG into kDisabled.
    if (Exists(site, socket)) m_sockets[size_t(site)][size_t(socket)].choice = choice;
}

int CDemoModel::DelayText() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_delay;
}

void CDemoModel::SetDelay(int ms)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_delay = ms;
}

void CDemoModel::SetChangedHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_changed = std::move(handler);
}

int CDemoModel::ApplySettings()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_cfg.Delay = m_delay;
    for (int i = 0; i < SiteCount(); ++i) {
        VirtualSite& site = *m_cfg.sites[size_t(i)];
        for (int k = 0; k < VirtualSite::kSockets; ++k) {
            // Without this skip an absent socket would be written as kDisabled, and Exists would
            // start to report it.
            if (site.state[k] == VirtualSite::kAbsent) continue;
            const Socket& s = m_sockets[size_t(i)][size_t(k)];
            // A disabled socket with choice kNG yields kDisabled, yet m_sockets keeps kNG for when
            // it is enabled again.
            site.state[k] = !s.enabled ? VirtualSite::kDisabled
                            : s.choice == kOK ? VirtualSite::kPass
                            : s.choice == kNG ? VirtualSite::kFail
                                              : VirtualSite::kDisabled;
        }
    }
    return 0;
}

int CDemoModel::RefreshSites()
{
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_cfg.Delay = m_delay;
        for (int i = 0; i < SiteCount(); ++i) {
            const VirtualSite& site = *m_cfg.sites[size_t(i)];
            for (int k = 0; k < VirtualSite::kSockets; ++k)
                if (site.state[k] != VirtualSite::kAbsent)
                    m_sockets[size_t(i)][size_t(k)].enabled = site.state[k] != VirtualSite::kDisabled;
        }
        // Copied under the lock but called after its release, so the handler can call Enabled or
        // Choice without deadlocking on m_lock.
        changed = m_changed;
    }
    if (changed) changed();
    return 0;
}
