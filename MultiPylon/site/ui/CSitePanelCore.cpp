#include "CSitePanelCore.h"

#include "common/LogFolders.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "project/CProjInfo.h"
#include "site/SiteMessages.h"
#include "ui/BlockingCall.h"

#include <QCoreApplication>

#include <cstdarg>
#include <cstdio>
#include <cstring>

CSitePanelCore::CSitePanelCore(QWidget* panel)
    : m_mailbox(std::make_shared<CPostTarget>(panel)), m_ports(GDevMng(), panel), m_job(*this, GDevMng(), GProjInfo())
{
    m_job.SetPorts(&m_ports);
}

CSitePanelCore::~CSitePanelCore() { StopWorkers(); }

void CSitePanelCore::Detach()
{
    m_detached = true;
    m_startAllowed = false;
    m_mailbox->Clear();
    m_ports.Detach();
    // No poll is queued from here on; one under way ends by itself.
    m_job.EnableAutoWorker(0);
}

void CSitePanelCore::StopWorkers()
{
    m_job.StopAutoWorker();
    m_job.StopWorker();
}

void CSitePanelCore::SetSite(const ShellSiteInfo& site)
{
    m_site = site;
    m_job.SetSite(site.record);
    m_ports.SetSite(site.record);
}

void CSitePanelCore::Print(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VPrint(level, fmt, ap);
    va_end(ap);
}

void CSitePanelCore::VPrint(int level, const char* fmt, va_list ap)
{
    char text[2048];
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    if (n < 0 || n > 2046) return;
    PrintText(level, text);
}

void CSitePanelCore::PrintText(int level, const char* text)
{
    const size_t n = std::strlen(text);
    if (n > 2046) return;
    m_statusColor = level == 2 ? 0x0000FFu : level == 1 ? 0x0C95CDu : 0u;
    auto* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    ++m_printsPending;
    if (!m_mailbox->Post(TMSG_SITEPRINT, WPARAM(copy), LPARAM(n + 1))) {
        --m_printsPending;
        delete[] copy;
    }
    const CString alias = m_site.record ? m_site.record->strAlias : m_site.alias;
    m_job.PrintLog(level, "[Site:%s]%s", alias.GetString(), text);
    PrintSiteLog(level, alias, "%s", text);
}

void CSitePanelCore::SetProgress(uint32_t current, uint32_t total)
{
    if (total == 0) return;
    m_progressValue.store((uint64_t(current) << 32) | total);
    if (!m_progressPosted.exchange(true) && !m_mailbox->Post(WM_SITE_PROGRESS)) m_progressPosted = false;
}

int32_t CSitePanelCore::SetSktResult(const uint32_t* words, uint32_t n)
{
    if (m_job.StoreSocketResults(words, n) != rcode::kOk) return rcode::site::kBadSocketCount;
    if (m_site.record) {
        std::lock_guard<std::mutex> l(m_reportedLock);
        m_site.record->CopySktResults(m_reportedWords);
    }
    if (!m_resultsPosted.exchange(true) && !m_mailbox->Post(WM_SITE_RESULTS)) m_resultsPosted = false;
    return rcode::kOk;
}

void CSitePanelCore::TakeReportedWords(uint32_t* words)
{
    m_resultsPosted = false;
    std::lock_guard<std::mutex> l(m_reportedLock);
    std::memcpy(words, m_reportedWords, sizeof m_reportedWords);
}

void CSitePanelCore::EnableOperation(int enable)
{
    // Disabled at once for the automatic-start poll; enabled only when the
    // window shows it (after the job's results are evaluated).
    if (!enable) m_startAllowed = false;
    m_mailbox->Post(WM_SITE_ENABLE, WPARAM(enable != 0));
}

void CSitePanelCore::PostAdpEnable(uint32_t mask) { m_mailbox->Post(TMSG_SITEADPENABLE, WPARAM(mask)); }

void CSitePanelCore::UpdateAdapter(uint32_t* enable, SITEINFO* /*site*/)
{
    if (enable) m_job.SetAdapterEditFlag(*enable ? 1 : 0);
    m_job.UpdateAdapterArea();
}

void CSitePanelCore::EnableAutoWorker(int start)
{
    // A panel that is gone polls no more.
    if (start && m_detached.load()) return;
    m_job.EnableAutoWorker(start);
}

int32_t CSitePanelCore::StartICDetect() { return m_detached.load() ? 0 : m_job.StartICDetect(); }

int32_t CSitePanelCore::TriggerAutoStart() { return m_detached.load() ? 1 : m_job.TriggerAutoStart(); }

int32_t CSitePanelCore::PrepareSNScan(uint32_t operation)
{
    return m_detached.load() ? rcode::kOk : m_job.PrepareSNScan(operation);
}

bool CSitePanelCore::PostToPanel(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_mailbox->Post(message, wParam, lParam);
}

void CSitePanelCore::ShowAdapterArea(int editable) { m_mailbox->Post(WM_SITE_ADAPTERS, WPARAM(editable)); }

void CSitePanelCore::LinkLost()
{
    if (!m_lostPosted.exchange(true) && !m_mailbox->Post(WM_SITE_LINKSTATE)) m_lostPosted = false;
}

void CSitePanelCore::SendServerJobMsg(uint32_t message, uint32_t operation, int32_t result)
{
    if (message != TMSG_SERVERCMDSTART && message != TMSG_SERVERCMDEND) return;
    if (m_detached.load()) return;
    if (message == TMSG_SERVERCMDSTART) {
        // The start may send the programmer a changed adapter mask: it runs
        // here, on the remote job's thread, which waits for the programmer
        // anyway. What the panel shows of it arrives there by message. A
        // panel closed meanwhile keeps its core until the start is done.
        const std::shared_ptr<CSitePanelCore> self = weak_from_this().lock();
        if (self) m_job.PrepareServerJob(operation);
        return;
    }
    // Through the application: the panel may go before the call arrives.
    // Its mailbox is cleared on the GUI thread before it goes, so a window
    // the mailbox still names there is alive.
    const CPostTargetPtr mailbox = m_mailbox;
    BlockingCall(QCoreApplication::instance(), [mailbox, message, operation, result] {
        if (QObject* panel = mailbox->Window()) SendMessage(panel, message, WPARAM(operation), LPARAM(result));
    });
}
