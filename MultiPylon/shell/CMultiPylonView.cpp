/*
 * Shows the run log list and sets up logging for one run. The constructor only builds the list;
 * OnInitialUpdate then prepares the log folder, opens the HTML log with the list attached, and
 * writes the start-up notes. The log filter narrows the same list to one site.
 */
#include "CMultiPylonView.h"

#include "CAppStartup.h"
#include "CLogView.h"
#include "CMainFrame.h"
#include "COEMBase.h"
#include "CProgStatusBar.h"
#include "project/CProjInfo.h"
#include "common/LogFolders.h"
#include "ShellContext.h"
#include "common/ReturnCodes.h"

#include "CDlgLogFilter.h"

#include <QVBoxLayout>

CMultiPylonView::CMultiPylonView(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName("CMultiPylonView");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_list = new CLogView(this);
    box->addWidget(m_list);
}

// Another sink set in the meantime is left alone. The list is a child widget, deleted only after
// this body, so the comparison still has a live object.
CMultiPylonView::~CMultiPylonView()
{
    // No line may reach a list that is going away.
    if (CLogMsg::GetSink() == static_cast<CBaseView*>(m_list)) CLogMsg::SetSink(nullptr);
}

void CMultiPylonView::OnInitialUpdate(CMainFrame* frame)
{
    m_frame = frame;
    // Read once, so that the folder's day and the file's time agree even when the start runs over
    // midnight.
    m_start = QDateTime::currentDateTime();
    m_list->SetOwnerFrame(frame);

    const QString day = m_start.toString("yyyy-MM-dd");
    CString folder, note;
    LoadLogConfig(&note);
    DeleteExpiredLogs();
    // Printed straight to the list because the run log is not open yet; the start goes on after
    // it.
    if (CreateLogFolder(folder, day.toUtf8().constData()) == rcode::settings::kLogPathMissing)
        m_list->PrintStamped(2, "Sorry, Can't Find Log Path %s", folder.GetString());
    // A start at 09:05:07 gives log_09-05-07.html in the day's folder.
    CString path;
    path.Format("%s/log_%02d-%02d-%02d.html", folder.GetString(), m_start.time().hour(), m_start.time().minute(),
                m_start.time().second());
    GProjInfo().OpenHtmlLog(path, m_list);
    // A settings problem reaches the run log, now that it exists.
    if (!note.IsEmpty()) GProjInfo().PrintLog(LOG_WARNING, "%s", note.GetString());
    if (m_ctx.cfg && m_ctx.cfg->LoadStop().IsSet())
        GProjInfo().PrintLog(
            LOG_ERROR, "%s",
            CAppStartup::SettingsStopNote(m_ctx.cfg->LoadStop(), CMultiCfg::DefaultPath()).GetString());

    if (frame && frame->StatusBar()) {
        frame->StatusBar()->UpdateClock();
        frame->StatusBar()->SetPaneText("Demo Mode");
    }
    CString version;
    version.Format("MultiPylon-Belmoric Build Version %s", m_ctx.oem ? m_ctx.oem->GetBuildVersion().GetString() : "");
    if (m_ctx.log) m_ctx.log->PrintLog(0, "Software Version : %s", version.GetString());
}

// The match on "All" is case-sensitive; another alias such as "A1" becomes the filter text
// "[Site:A1]".
void CMultiPylonView::ApplyLogFilter(const QString& alias)
{
    if (alias == "All") {
        m_list->Filter("", false);
        return;
    }
    CString text;
    text.Format("[Site:%s]", alias.toUtf8().constData());
    m_list->Filter(text, true);
}

void CMultiPylonView::OnLogFilter()
{
    CDlgLogFilter dialog(this);
    // A cancelled dialog leaves the current filter as it is.
    if (dialog.exec() == QDialog::Accepted) ApplyLogFilter(dialog.Alias());
}
