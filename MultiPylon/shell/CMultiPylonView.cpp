#include "CMultiPylonView.h"

#include "AppDir.h"
#include "CLogView.h"
#include "CMainFrame.h"
#include "CMultiCfg.h"
#include "COEMBase.h"
#include "CProgStatusBar.h"
#include "CProjInfo.h"
#include "ShellContext.h"

#if __has_include("LogFolders.h")
#include "LogFolders.h"
#define MP_HAVE_LOG_FOLDERS 1
#endif

#include <QInputDialog>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {
#ifndef MP_HAVE_LOG_FOLDERS
// The log root of the settings: a path beginning with "." is taken from the
// program folder.
CString LogRoot(const ShellContext& ctx)
{
    CString root = ctx.cfg ? ctx.cfg->LogPath : CString();
    if (root.IsEmpty()) root = (AppDir() + "/log").c_str();
    root = ToNativePath(root.str()).c_str();
    if (root.GetLength() > 0 && root[0] == '.') root = CString(AppDir().c_str()) + root.Mid(1);
    while (root.GetLength() > 1 && root[root.GetLength() - 1] == '/') root = root.Left(root.GetLength() - 1);
    return root;
}

bool IsDir(const CString& path)
{
    struct stat st;
    return ::stat(path.GetString(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif
} // namespace

CMultiPylonView::CMultiPylonView(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName("CMultiPylonView");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_list = new CLogView(this);
    box->addWidget(m_list);
}

CMultiPylonView::~CMultiPylonView()
{
    // No line may reach a list that is going away.
    if (CLogMsg::GetSink() == static_cast<CBaseView*>(m_list)) CLogMsg::SetSink(nullptr);
}

void CMultiPylonView::OnInitialUpdate(CMainFrame* frame)
{
    m_frame = frame;
    m_start = QDateTime::currentDateTime();
    m_list->SetOwnerFrame(frame);

    const QString day = m_start.toString("yyyy-MM-dd");
    CString folder;
#ifdef MP_HAVE_LOG_FOLDERS
    LoadLogConfig();
    DeleteExpiredLogs();
    if (CreateLogFolder(folder, day.toUtf8().constData()) == -40)
        m_list->PrintStamped(2, "Sorry, Can't Find Log Path %s", folder.GetString());
#else
    CString root = LogRoot(m_ctx);
    folder = root + "/" + day.toUtf8().constData();
    if (!IsDir(root)) m_list->PrintStamped(2, "Sorry, Can't Find Log Path %s", folder.GetString());
    else ::mkdir(folder.GetString(), 0775);
#endif
    CString path;
    path.Format("%s/log_%02d-%02d-%02d.html", folder.GetString(), m_start.time().hour(), m_start.time().minute(),
                m_start.time().second());
    CLogMsg::InitLog(&GProjInfo().m_log, path, m_list);
    m_list->SetLogFilePath(path);

    if (frame && frame->StatusBar()) {
        frame->StatusBar()->UpdateClock();
        frame->StatusBar()->SetPaneText("Demo Mode");
    }
    CString version;
    version.Format("MultiPylon-Belmoric Build Version %s", m_ctx.oem ? m_ctx.oem->GetBuildVersion().GetString() : "");
    if (m_ctx.log) m_ctx.log->PrintLog(0, "Software Version : %s", version.GetString());
}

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
    bool ok = false;
    QString alias = QInputDialog::getText(this, "Log Filter", "Site alias (All shows every line):", QLineEdit::Normal,
                                          "All", &ok);
    if (ok) ApplyLogFilter(alias.trimmed().isEmpty() ? QString("All") : alias.trimmed());
}
