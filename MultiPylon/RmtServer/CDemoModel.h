// What the demo window shows and the user chooses: the job duration and,
// per virtual site and socket, whether the next job passes ("OK") or fails
// ("NG"), and whether the socket's choice can be made (a disabled socket
// keeps its choice). The window's widgets read and write it on the GUI
// thread; the demo job takes the settings from its own thread, so every
// field is read and written under the model's lock.
#pragma once

#include "DemoCfg.h"

#include <functional>
#include <mutex>
#include <vector>

class CDemoModel {
public:
    // Per-socket choice of the list.
    static constexpr int kNone = -1, kOK = 0, kNG = 1;

    explicit CDemoModel(DemoCfg& cfg);

    // ---- The window (GUI thread)
    int SiteCount() const;
    CString Alias(int site) const;
    // The socket exists on the site (its list is shown).
    bool Exists(int site, int socket) const;
    bool Enabled(int site, int socket) const;
    int Choice(int site, int socket) const;
    void SetChoice(int site, int socket, int choice);
    int DelayText() const;
    void SetDelay(int ms);
    // Called (on the thread that changed the enables) after RefreshSites.
    void SetChangedHandler(std::function<void()> handler);

    // ---- The server
    // Before each demo job: Delay from the window, and each site's socket
    // states from its lists (enabled: OK 2, NG 3, none 0; disabled 0). 0.
    int ApplySettings();
    // After SetAdapterEn: Delay back to the window's and each list enabled
    // as its socket's state says; the choices stay. 0.
    int RefreshSites();

private:
    struct Socket {
        bool enabled = false;
        int choice = kNone;
    };
    DemoCfg& m_cfg;
    mutable std::mutex m_lock;
    int m_delay;
    std::vector<std::vector<Socket>> m_sockets;   // per site, 8 entries
    std::function<void()> m_changed;
};
