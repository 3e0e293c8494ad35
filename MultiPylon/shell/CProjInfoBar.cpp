/*
 * Shows the loaded project's data and turns the Project button into a load request. A request puts
 * its path in m_queue, counts it in m_loads and posts a message to the worker, where DoLoadProject
 * takes the path and runs CProjLoadFlow with callbacks into this bar. Callbacks that touch widgets
 * go through BlockingCall to the GUI thread, and the end of a load comes back as a posted message
 * that emits loadEnded. m_loadLock guards the queue and the count, which both threads use.
 */
#include "CProjInfoBar.h"

#include "automation/ui/CDlgDravoProjLoader.h"
#include "automation/ui/CDlgExcelMesProjLoader.h"
#include "automation/ui/CDlgPelkorProductInfo.h"
#include "automation/CMESPelkor.h"
#include "devlink/CDevMng.h"
#include "CDlgFileImportsInfo.h"
#include "ui/BlockingCall.h"
#include "ui/UiText.h"

#include "CDlgPasswdCheck.h"
#include "CMenuCommands.h"
#include "CProjLoadFlow.h"
#include "ShellContext.h"
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"
#include "project/CChipOption.h"
#include "project/CProjInfo.h"
#include "site/ui/IShellDevices.h"

#include <QApplication>
#include <memory>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
QString Q(const CString& s) { return QString::fromUtf8(s.GetString()); }

void Tell(const CString& text) { ShowMessageBox(text.GetString(), "MultiPylon", MB_OK | MB_ICONINFORMATION); }
} // namespace

CProjInfoBar::CProjInfoBar(ShellContext& ctx, QWidget* parent) : QFrame(parent), m_ctx(ctx)
{
    setObjectName("59397");
    setFrameShape(QFrame::StyledPanel);
    m_font.CreatePointFont(90, QApplication::font().family());
    m_mailbox = std::make_shared<CPostTarget>(this);
    m_passwd = new CDlgPasswdCheck("Verify Project Password", this);
    // The static handler gets the bar back through this context, so both are set before the first
    // request can start the worker.
    m_worker.m_context = this;
    m_worker.m_handler = &CProjInfoBar::OnWorkerMessage;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    auto button = [this, row](const char* text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setMinimumSize(72, 40);
        row->addWidget(b);
        return b;
    };
    m_project = button("Project", ID_PROJECT);
    m_file = button("File", ID_FILE);
    m_device = button("Device", ID_DEVICE);
    m_file->setEnabled(false);
    m_device->setEnabled(false);
    connect(m_project, &QPushButton::clicked, this, &CProjInfoBar::OnProjectButton);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // r and c place the caption; its value goes one column to the right. Captions therefore use
    // columns 0, 2 and 4, values 1, 3 and 5, and cell (2, 4) stays free for the FilesInfo button.
    const struct { int id; const char* caption; int r, c; } kFields[] = {
        {ID_PROJFILE, "Project:", 0, 0},    {ID_CHIP, "Chip:", 1, 0},       {ID_MANUFACTURER, "Manufacturer:", 2, 0},
        {ID_ADAPTER, "Adapter:", 0, 2},     {ID_PACKAGE, "Package:", 1, 2}, {ID_CHIPTYPE, "Type:", 2, 2},
        {ID_CHECKSUM, "Checksum:", 0, 4},   {ID_IMPORTFILE, "File:", 1, 4},
    };
    for (const auto& f : kFields) {
        auto* caption = new QLabel(f.caption, this);
        caption->setFont(m_font);
        auto* value = new QLabel(this);
        value->setObjectName(QString::number(f.id));
        value->setMinimumWidth(140);
        value->setFont(m_font);
        // The project's texts are drawn in blue.
        value->setStyleSheet("color: #0000ff;");
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, f.r, f.c);
        grid->addWidget(value, f.r, f.c + 1);
        // RefreshProject looks labels up here without a check, so an id added to FieldTexts needs
        // a row in kFields as well.
        m_fields[f.id] = value;
    }
    m_filesInfo = new QPushButton("FilesInfo", this);
    m_filesInfo->setObjectName(QString::number(ID_FILESINFO));
    grid->addWidget(m_filesInfo, 2, 4);
    connect(m_filesInfo, &QPushButton::clicked, this, &CProjInfoBar::OnFilesInfo);
    grid->setColumnStretch(5, 1);
    row->addSpacing(12);
    row->addLayout(grid, 1);
    RefreshProject();
}

CProjInfoBar::~CProjInfoBar()
{
    m_mailbox->Clear();
    // The worker may be waiting for this thread (a refresh, the password
    // dialog): it is served until the load has ended, then stopped.
    while (IsLoading() && QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Reached when no load is pending, or when no application object is left to process events.
    if (m_worker.IsRunning()) m_worker.Stop();
}

std::map<int, CString> CProjInfoBar::FieldTexts(CProjInfo& project)
{
    std::map<int, CString> texts;
    // Every id gets an entry, even without a project, so that a refresh also wipes the texts of
    // the previous one.
    for (int id : {ID_PROJFILE, ID_CHIP, ID_MANUFACTURER, ID_ADAPTER, ID_PACKAGE, ID_CHIPTYPE, ID_CHECKSUM, ID_IMPORTFILE})
        texts[id] = CString();
    if (!project.IsLoaded()) return texts;
    CString checksum = FormatBufferChecksum(project.m_options.m_checksum);
    project.m_checksumExt.AppendShowText(checksum);
    // One field can name only one file: with no import or several it stays empty, and the
    // FilesInfo dialog gives the list.
    if (project.m_dataBuffer.GetImportFileCount() == 1) texts[ID_IMPORTFILE] = project.GetImportFileName();
    const ChipRecord& chip = project.m_chipData.m_chip;
    texts[ID_CHIP] = chip.name;
    texts[ID_MANUFACTURER] = chip.manufacture;
    texts[ID_ADAPTER] = chip.adapter;
    texts[ID_PACKAGE] = chip.package;
    texts[ID_CHIPTYPE] = chip.chipType;
    texts[ID_CHECKSUM] = checksum;
    // With $PRJPATH "/work" and $PRJNAME "demo" the field shows "/work/demo.pyj".
    texts[ID_PROJFILE].Format("%s/%s.pyj", project.GetPathVarValue("$PRJPATH").GetString(),
                              project.GetPathVarValue("$PRJNAME").GetString());
    return texts;
}

int CProjInfoBar::RefreshProject()
{
    CProjInfo& project = GProjInfo();
    for (const auto& [id, text] : FieldTexts(project)) m_fields[id]->setText(Q(text));
    m_filesInfo->setVisible(project.IsLoaded());
    return 1;
}

QString CProjInfoBar::FieldText(int id) const
{
    auto it = m_fields.find(id);
    return it == m_fields.end() ? QString() : it->second->text();
}

bool CProjInfoBar::IsLoading() const
{
    std::lock_guard<std::mutex> l(m_loadLock);
    return m_loads > 0;
}

QString CProjInfoBar::ProjectFolder() const
{
    // The remembered folder may have been removed or unmounted since the last choice, so it is
    // checked again each time.
    if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir()) return m_lastFolder;
    const QString projects = QString::fromStdString(AppDir()) + "/projects";
    if (QFileInfo(projects).isDir()) return projects;
    return QString::fromStdString(AppDir());
}

int CProjInfoBar::LoadProjectAsync(const CString& path)
{
    {
        // Queue and count go up before the message is posted. The worker therefore finds the path
        // when it wakes, and IsLoading is true from the request on, not just from the start of the
        // load.
        std::lock_guard<std::mutex> l(m_loadLock);
        m_loadPath = path;
        m_queue.push_back(path);
        ++m_loads;
    }
    // A failed start is only logged here; the Post that follows decides whether the request
    // stands.
    if (!m_worker.IsRunning() && m_worker.Start() != 1)
        if (m_ctx.log) m_ctx.log->PrintLog(2, "Start the project load worker failed: %s", m_worker.GetLastErrorText().GetString());
    if (!m_worker.Post(TMSG_LOADPROJECT)) {
        // No worker to load it: the request goes, nothing waits for it.
        std::lock_guard<std::mutex> l(m_loadLock);
        // Takes back the path pushed above, which is the last one only as long as a single thread
        // makes the requests.
        m_queue.pop_back();
        --m_loads;
    }
    return 0;
}

int CProjInfoBar::OnWorkerMessage(const MSG& msg, void* context)
{
    // The message carries no path: each one stands for one entry of m_queue, so paths are loaded
    // in the order they were asked for.
    if (msg.message == TMSG_LOADPROJECT) static_cast<CProjInfoBar*>(context)->DoLoadProject();
    return 0;
}

// Runs on the worker thread. It takes one path, fills the steps with callbacks and lets
// CProjLoadFlow::Run decide which of them are called. The lock is held only around the queue and
// the count, never during the load, since the GUI thread calls IsLoading meanwhile.
int CProjInfoBar::DoLoadProject()
{
    CString path;
    {
        std::lock_guard<std::mutex> l(m_loadLock);
        if (m_queue.empty()) return 0;
        path = m_queue.front();
        m_queue.pop_front();
    }
    IShellDevices* devices = m_ctx.devices;
    CLogMsg* log = m_ctx.log;
    // Both settings are read before the load, so the first-boot decision afterwards uses the
    // values from its beginning.
    const CString manufacturer = m_ctx.cfg ? CProjLoadFlow::MESManufacturer(*m_ctx.cfg) : CString();
    const CString firstBoot = m_ctx.cfg ? m_ctx.cfg->GetMESFirstBoot() : CString();

    CProjLoadFlow::Steps steps;
    // Without a device layer there is nothing to ask, and 1 lets the load go on.
    steps.confirmCountdown = [devices] { return devices ? devices->ConfirmCountdown() : 1; };
    steps.loadProject = [this](const CString& p) {
        CProjInfo& project = GProjInfo();
        // The dialog is lent to the project for this load only and taken back whatever the result.
        project.SetPasswdInputer(m_passwd);
        const int rc = project.LoadProjectFile(p);
        project.SetPasswdInputer(nullptr);
        return rc;
    };
    steps.resetSitesProject = [devices] {
        if (devices) devices->ResetSitesProject();
    };
    // Waits until the GUI thread has refreshed the window, so a first-boot operation starts with
    // the new project already on display.
    steps.loadDone = [this] { BlockingCall(this, [this] { OnLoadDone(); }); };
    // The product of the first connected site, when the connector asks for
    // it: 1 OK, 0 closed otherwise, -1 not shown.
    steps.pelkorProductInfo = [this, devices] {
        // Only 0 stops the flow. The -1 returned for a missing connector, device layer or site
        // lets the first-boot command go ahead without the dialog.
        CMESPelkor* connector = CMESPelkor::Of(GDevMng());
        if (!connector || connector->GetShowProduct() == 0 || !devices) return -1;
        const auto sites = devices->GetConnectedSites();
        if (sites.empty() || !sites.front().record) return -1;
        const CString alias = sites.front().record->strAlias;
        int shown = 0;
        // Capturing locals by reference works because BlockingCall returns only after the dialog
        // has closed.
        BlockingCall(this, [&] {
            CDlgPelkorProductInfo dialog(connector, alias, this);
            shown = dialog.exec() == QDialog::Accepted ? 1 : 0;
        });
        return shown;
    };
    steps.runCommand = [this](uint32_t command) {
        // SendMessage returns when the command has been handled. The load still counts as running
        // until then, so the Project button refuses another file during a first-boot operation.
        QObject* window = m_mainWindow;
        if (!window) return;
        BlockingCall(window, [window, command] { SendMessage(window, WM_COMMAND, command); });
    };
    steps.log = [log](int level, const CString& text) {
        if (log) log->PrintLog(level, "%s", text.GetString());
    };
    steps.msgBox = [log](const CString& text) {
        if (log) log->MsgBox(MB_OK, "%s", text.GetString());
    };
    const int rc = CProjLoadFlow::Run(path, manufacturer, firstBoot, steps);
    {
        // Lowered before the end message is posted, so a slot on loadEnded finds IsLoading false
        // unless another request is waiting.
        std::lock_guard<std::mutex> l(m_loadLock);
        --m_loads;
    }
    m_mailbox->Post(WM_PROJBAR_LOADEND, WPARAM(rc));
    return rc;
}

void CProjInfoBar::OnLoadDone()
{
    // The main frame's callback runs first, then the bar's own fields are filled.
    if (m_onLoadDone) m_onLoadDone();
    RefreshProject();
}

bool CProjInfoBar::event(QEvent* e)
{
    // Window-style messages reach the bar as events. WM_COMMAND with ID_PROJECT acts like a click,
    // and messages not listed here are consumed as well.
    if (CWinMsgEvent::Is(e)) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        if (m->Message() == WM_COMMAND && m->WParam() == ID_PROJECT) OnProjectButton();
        else if (m->Message() == WM_PROJBAR_LOADDONE) OnLoadDone();
        else if (m->Message() == WM_PROJBAR_LOADEND) emit loadEnded(int(m->WParam()));
        return true;
    }
    return QFrame::event(e);
}

void CProjInfoBar::OnProjectButton()
{
    const CMultiCfg* cfg = m_ctx.cfg;
    const CProjLoadFlow::ButtonAction action =
        cfg ? CProjLoadFlow::ProjectButtonAction(*cfg) : CProjLoadFlow::ButtonAction::FileDialog;
    // ResumeBreakpoint does more than test: when it returns false it has stored the configured
    // type in the record that the MES loaders below are given. It therefore has to run before the
    // switch.
    if (cfg && cfg->MES.MESEn == 1 && CProjLoadFlow::ResumeBreakpoint(GProjInfo().m_mes, *m_ctx.cfg)) {
        // An interrupted work order goes on with its project, no loader asked.
        if (IsLoading()) {
            Tell(CProjLoadFlow::kLoading);
            return;
        }
        LoadProjectAsync(GProjInfo().m_mes.GetShowText(*cfg));
        return;
    }
    switch (action) {
    case CProjLoadFlow::ButtonAction::DravoLoader:
    case CProjLoadFlow::ButtonAction::ExcelLoader: RunMesLoader(action == CProjLoadFlow::ButtonAction::DravoLoader); return;
    case CProjLoadFlow::ButtonAction::PelkorScan: {
        // Nothing is loaded here. The main window gets the first connected site's record, or null
        // when there is none, and carries on with the scan.
        SITEINFO* first = nullptr;
        if (m_ctx.devices) {
            const auto sites = m_ctx.devices->GetConnectedSites();
            if (!sites.empty()) first = sites.front().record;
        }
        PostMessage(m_mainWindow, WM_MES_SN_SCAN, WPARAM(first));
        return;
    }
    case CProjLoadFlow::ButtonAction::Unsupported: Tell(CProjLoadFlow::kUnsupportedMES); return;
    case CProjLoadFlow::ButtonAction::FileDialog: break;
    }
    // Tested before the dialog opens, so the operator does not pick a file only to be refused.
    if (IsLoading()) {
        Tell(CProjLoadFlow::kLoading);
        return;
    }
    const QString folder = ProjectFolder();
    const QString path = m_chooseFile ? m_chooseFile(this, folder)
                                      : QFileDialog::getOpenFileName(this, QString(), folder,
                                                                     UiText("Programmer Project(*.pyj)"));
    if (path.isEmpty()) {
        std::lock_guard<std::mutex> l(m_loadLock);
        m_loadPath.Empty();
        return;
    }
    // Remembered as soon as a file is chosen, whether or not its load succeeds, so the next dialog
    // opens there.
    m_lastFolder = QFileInfo(path).absolutePath();
    LoadProjectAsync(CString(path.toUtf8().constData()));
}

// Needs m_ctx.cfg, which is dereferenced unchecked. OnProjectButton keeps to this: without a
// configuration its action is the file dialog.
void CProjInfoBar::RunMesLoader(bool dravo)
{
    if (IsLoading()) {
        Tell(CProjLoadFlow::kLoading);
        return;
    }
    CMESBase& record = GProjInfo().m_mes;
    std::unique_ptr<CDlgMesLoaderBase> loader;
    if (dravo) loader = std::make_unique<CDlgDravoProjLoader>(*m_ctx.cfg, record, this);
    else loader = std::make_unique<CDlgExcelMesProjLoader>(*m_ctx.cfg, record, this);
    // Two separate conditions: the dialog has to be accepted, and Result has to be 1, because an
    // accepted dialog may still have found no project.
    if (loader->exec() != QDialog::Accepted) {
        if (m_ctx.log) m_ctx.log->PrintLog(LOG_WARNING, "工程加载被取消");
        return;
    }
    if (loader->Result() != 1) {
        if (m_ctx.log) m_ctx.log->PrintLog(LOG_WARNING, "未能正确获取工程文件配置信息");
        return;
    }
    // The loader worked on this same record, whose text now serves as the path to load.
    LoadProjectAsync(record.GetShowText(*m_ctx.cfg));
}

void CProjInfoBar::OnFilesInfo()
{
    CDlgFileImportsInfo dialog(this);
    dialog.SetInfoText(QString::fromUtf8(GProjInfo().GetFilesImportsInfo().GetString()));
    dialog.exec();
}
