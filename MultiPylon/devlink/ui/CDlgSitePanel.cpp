/*
 * Gives one site its row in a dialog and carries a worker's results over to the GUI thread.
 * SetProgress and ShowState do not touch the widgets: they store the newest value and post a
 * message to the panel, which event() passes to OnProgress or OnState for display. StartWorker
 * sets the handler and context and posts the job, and m_finished tells the owning dialog whether a
 * job is still open.
 */
#include "CDlgSitePanel.h"
#include "common/ReturnCodes.h"
#include "devlink/SITEINFO.h"
#include "ui/ShellMsg.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace {
// The panel's own messages: a new progress or state is waiting.
constexpr UINT WM_PANEL_PROGRESS = WM_USER + 1;
constexpr UINT WM_PANEL_STATE = WM_USER + 2;
} // namespace

CDlgSitePanel::CDlgSitePanel(SITEINFO* site, QWidget* parent) : QWidget(parent), m_site(site)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    m_check = new QCheckBox(this);
    m_label = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_state = new QLineEdit(this);
    m_state->setReadOnly(true);
    m_state->setFixedWidth(80);
    m_label->setMinimumWidth(160);
    row->addWidget(m_check);
    row->addWidget(m_label);
    row->addWidget(m_bar, 1);
    row->addWidget(m_state);
    if (site) {
        m_check->setChecked(true);
        m_label->setText(QString("%1(%2)").arg(site->strSN.GetString(), site->strAlias.GetString()));
        m_previousPanel = site->pDlg.exchange(this);
    }
}

CDlgSitePanel::~CDlgSitePanel()
{
    // The worker has to be stopped before m_site is read, because it may clear it through
    // ForgetSite. A cleared pointer means the record is not touched any more.
    m_worker.Stop();
    if (SITEINFO* site = m_site.load()) site->pDlg = m_previousPanel;
}

void CDlgSitePanel::SetProgress(uint32_t current, uint32_t total)
{
    // The product needs 64 bits: 50,000,000 of 100,000,000 gives 5,000,000,000 before the
    // division, too much for 32 bits, and then 50.
    m_percent = total ? int(uint64_t(current) * 100 / total) : 0;
    // One update on its way at a time: the bar shows the newest value.
    if (!m_progressPosted.exchange(true)) {
        // If the post fails, the flag is taken back so that the next progress report tries again.
        if (!PostMessage(this, WM_PANEL_PROGRESS)) m_progressPosted = false;
    }
}

void CDlgSitePanel::OnProgress()
{
    // The flag is cleared before the value is read, so a worker that stores a newer value after
    // the read posts again. In the other order the bar could stay on an old value.
    m_progressPosted = false;
    m_bar->setValue(m_percent.load());
}

bool CDlgSitePanel::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e)) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        if (m->Message() == WM_PANEL_PROGRESS) {
            OnProgress();
            return true;
        }
        if (m->Message() == WM_PANEL_STATE) {
            OnState();
            return true;
        }
    }
    return QWidget::event(e);
}

bool CDlgSitePanel::IsSelected() const
{
    return m_check->isChecked();
}

void CDlgSitePanel::SetSelected(bool on)
{
    m_check->setChecked(on);
}

CString CDlgSitePanel::SiteSN() const
{
    const SITEINFO* site = m_site.load();
    return site ? site->strSN : CString();
}

CString CDlgSitePanel::SiteModel() const
{
    const SITEINFO* site = m_site.load();
    return site ? site->strType : CString();
}

CString CDlgSitePanel::SiteFwDate() const
{
    const SITEINFO* site = m_site.load();
    return site ? site->strFwDate : CString();
}

void CDlgSitePanel::ShowState(const QString& text)
{
    std::lock_guard<std::mutex> l(m_stateLock);
    m_stateText = text;
    // While a message is pending only the text is replaced, so of several quick states just the
    // last is shown. A failed post leaves the flag false for the next call.
    if (!m_statePosted) m_statePosted = PostMessage(this, WM_PANEL_STATE);
}

void CDlgSitePanel::OnState()
{
    QString text;
    {
        std::lock_guard<std::mutex> l(m_stateLock);
        // Flag and text change under one lock: a concurrent ShowState either gets its text into
        // this copy or posts a new message.
        m_statePosted = false;
        text = m_stateText;
    }
    // The text is kept untranslated, so State() does not depend on the program's language.
    m_shownState = text;
    m_state->setText(UiText(text));
}

int CDlgSitePanel::ProgressValue() const
{
    return m_bar->value();
}

int CDlgSitePanel::StartWorker(UINT message, WorkThreadHandler handler)
{
    // This is set before the post, as a quick handler could otherwise finish first and have its
    // own finished mark overwritten.
    m_finished = false;
    m_worker.m_context = this;
    m_worker.m_handler = handler;
    // A worker still running from an earlier job is used again; Start is called only when there is
    // none, and any result but 1 is a failure.
    if (!m_worker.IsRunning() && m_worker.Start() != 1) {
        m_finished = true;
        return rcode::maint::kNotStarted;
    }
    if (!m_worker.Post(message, 0, 0)) {
        m_finished = true;
        return rcode::maint::kNotStarted;
    }
    return rcode::kOk;
}
