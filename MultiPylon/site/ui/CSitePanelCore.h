// What of a site panel its workers reach: the callbacks of the programmer
// link and of the job (CDlgSiteBase, ISiteJobHost), the partners of the job
// and the job itself with its workers. The panel window holds it shared;
// when the window goes while a worker still waits for the programmer, the
// core is detached from the window (nothing reaches a control any more) and
// handed to the job reaper, which ends the workers away from the GUI thread.
//
// Threads. The callbacks run on any thread and only post to the panel's
// window; the window reads what they left (the progress, the socket words,
// the status colour) when their message arrives.
#pragma once

#include "CSitePanelPorts.h"
#include "IShellDevices.h"
#include "site/CSiteJob.h"
#include "site/ISiteJobHost.h"
#include "ui/ShellMsg.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

class QWidget;

class CSitePanelCore : public ISiteJobHost, public std::enable_shared_from_this<CSitePanelCore> {
public:
    // The panel's own window messages.
    static constexpr UINT WM_SITE_PROGRESS = 0x540;
    static constexpr UINT WM_SITE_ENABLE = 0x541;
    static constexpr UINT WM_SITE_RESULTS = 0x542;
    static constexpr UINT WM_SITE_ADAPTERS = 0x543;
    static constexpr UINT WM_SITE_LINKSTATE = 0x544;

    explicit CSitePanelCore(QWidget* panel);
    ~CSitePanelCore() override;

    // ---- CDlgSiteBase and the job's host, from any thread
    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void VPrint(int level, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));
    // A line of up to 2046 characters (a longer one is dropped).
    void PrintText(int level, const char* text);
    void SetProgress(uint32_t current, uint32_t total) override;
    int32_t SetSktResult(const uint32_t* words, uint32_t n) override;
    void EnableOperation(int enable) override;
    void PostAdpEnable(uint32_t mask) override;
    void UpdateAdapter(uint32_t* enable, SITEINFO* site) override;
    void EnableAutoWorker(int start) override;
    int32_t StartICDetect() override;
    int32_t TriggerAutoStart() override;
    bool StartAllowed() const override { return m_startAllowed.load(); }
    int32_t PrepareSNScan(uint32_t operation) override;
    bool PostToPanel(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ShowAdapterArea(int editable) override;
    void LinkLost() override;
    bool ClearTestLoop(SITEINFO& site) override
    {
        m_job.ClearTestLoop(site);
        return true;
    }
    // A remote job's start runs on the caller's thread (the remote job's),
    // its end on the panel's GUI thread, the caller waiting; nothing once
    // the panel has gone.
    void SendServerJobMsg(uint32_t message, uint32_t operation, int32_t result) override;
    // The panel window owns the core: a released site only lets go of it.
    void ReleasePanel() override {}

    // The window is going: from now on nothing is posted to it, no
    // automatic start is asked for and no dialog is shown for it. The job
    // under way ends on its own. GUI thread.
    void Detach();
    bool IsDetached() const { return m_detached.load(); }
    // Ends the workers and waits for them (the reaper's thread, or a
    // caller that may wait).
    void StopWorkers();

    // ---- The window's side (GUI thread)
    void SetSite(const ShellSiteInfo& site);
    const ShellSiteInfo& Site() const { return m_site; }
    void SetStartAllowed(bool on) { m_startAllowed = on; }
    // A queued status line is shown: true for the last of a burst.
    bool TakePrint() { return --m_printsPending == 0; }
    uint32_t StatusColor() const { return m_statusColor.load(); }
    void SetStatusColor(uint32_t colour) { m_statusColor = colour; }
    // Status lines posted and not shown yet.
    int PrintsPending() const { return m_printsPending.load(); }
    // The progress reported last (current, total) once its message arrives.
    uint64_t TakeProgress()
    {
        m_progressPosted = false;
        return m_progressValue.load();
    }
    // The lost link is shown: a later loss is posted again.
    void TakeLinkState() { m_lostPosted = false; }
    // The socket words reported last, once their message arrives.
    void TakeReportedWords(uint32_t* words);

    CSitePanelPorts& Ports() { return m_ports; }
    CSiteJob& Job() { return m_job; }

private:
    ShellSiteInfo m_site;
    std::atomic<bool> m_detached{false};
    std::atomic<bool> m_startAllowed{true};   // the Start button as shown
    std::atomic<uint64_t> m_progressValue{0};   // current in the high word, total in the low
    std::atomic<bool> m_progressPosted{false};
    std::atomic<bool> m_resultsPosted{false};
    std::atomic<bool> m_lostPosted{false};
    // The socket words as the job worker last reported them: the worker
    // goes on writing the site's own words while the panel shows these.
    std::mutex m_reportedLock;
    uint32_t m_reportedWords[kMaxSiteSockets] = {};
    std::atomic<uint32_t> m_statusColor{0};
    std::atomic<int> m_printsPending{0};
    CPostTargetPtr m_mailbox;

    // Before the job: the job's worker uses them until it ends.
    CSitePanelPorts m_ports;
    // Last: its workers end before the rest goes.
    CSiteJob m_job;
};
