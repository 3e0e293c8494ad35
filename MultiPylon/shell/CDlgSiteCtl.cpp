/*
 * Runs the window of one operation: the project's data, the grid of site panels, the counters, the
 * countdown and the buttons. Init must follow the constructor, because it creates the site view
 * and the status window that other methods test for. Setting up the sites and checking the
 * adapters happen on a worker thread, whose state lives in a shared SiteInit and can outlast the
 * window. Posted messages come in through event() and go on to OnWinMsg. Exit, Esc, the close box
 * and WM_CLOSE lead to OnExit, which refuses while a panel is still working.
 */
#include "CDlgSiteCtl.h"
#include "ui/CScreenFit.h"

#include "automation/CMESPelkor.h"
#include "automation/ui/CDlgExcelMESInfo.h"
#include "automation/ui/CDlgPelkorProductInfo.h"

#include "CMenuCommands.h"
#include "SNCfgDialog.h"
#include "ShellContext.h"

#include "common/RemoteOutput.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "devlink/JobEvents.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteInfoReader.h"
#include "project/CChipOption.h"
#include "project/CProjInfo.h"
#include "site/CJobReaper.h"
#include "site/CReporter.h"
#include "site/SiteMessages.h"
#include "site/ui/CDlgCountdown.h"
#include "site/ui/CDlgNotifyInfo.h"
#include "site/ui/CDlgReporter.h"
#include "site/ui/CDlgRunStatus.h"
#include "site/ui/CSiteView.h"
#include "site/ui/IShellDevices.h"
#include "ui/BlockingCall.h"
#include "ui/ShellMsg.h"

#include <QApplication>
#include <QPointer>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString Q(const CString& s) { return QString::fromUtf8(s.GetString()); }

// The control id becomes the object name, by which FieldText and SetField find the edit again.
QLineEdit* Field(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}
} // namespace

// The worker's state, kept apart from the window and held by shared_ptr so that it can live on
// with the reaper after the window is gone. The GUI thread sets busy before it posts a job and the
// worker clears it at the end; closing tells the worker to skip the steps it has not begun. The
// manager is held by reference and must outlive this object.
struct CDlgSiteCtl::SiteInit {
    explicit SiteInit(CDevMng& manager) : mng(manager), check(manager, log) {}
    CDevMng& mng;
    // check is constructed with log, and members are built in the order declared, so log has to
    // stay above it.
    CLogMsg log;
    CAdapterNotify check;
    std::atomic<bool> busy{false};
    std::atomic<bool> closing{false};
    // The window the notification is shown in; read on the GUI thread only.
    QPointer<CDlgSiteCtl> window;
    // Declared last and so destroyed first, while the members WorkerProc uses still exist.
    CWorkThread worker;
};

CDlgSiteCtl::CDlgSiteCtl(uint32_t operation, CDevMng& manager, ShellContext& ctx, QWidget* parent)
    : CDialog(parent), m_operation(operation), m_mng(manager), m_ctx(ctx), m_init(std::make_shared<SiteInit>(manager))
{
    setObjectName("150");
    // A QPointer turns null when the window is destroyed, which is how a late notification finds
    // out that it has nowhere to go.
    m_init->window = this;
    m_init->check.SetSysLog(&GProjInfo().m_sysLog);
    m_init->worker.m_handler = &CDlgSiteCtl::WorkerProc;
    // The worker is given the SiteInit and not the window, so WorkerProc has no direct way to
    // touch a window that may be gone.
    m_init->worker.m_context = m_init.get();

    auto* box = new QVBoxLayout(this);
    m_group = new QGroupBox("Operation Information", this);
    m_group->setObjectName("1088");
    auto* grid = new QGridLayout(m_group);
    struct Edit {
        int id;
        const char* label;
        int row, col, span;
    };
    // A label sits at its column and its field one to the right, over span columns. Project, with
    // column 0 and span 3, fills columns 1 to 3 and so ends level with the right-hand fields; the
    // buttons take column 4.
    const Edit edits[] = {{1083, "Device:", 0, 0, 1},   {1084, "CheckSum:", 0, 2, 1}, {1086, "Project:", 1, 0, 3},
                          {1077, "Countdown:", 2, 0, 1}, {1089, "Pass:", 2, 2, 1},     {1090, "Fail:", 3, 0, 1},
                          {1076, "Total:", 3, 2, 1}};
    for (const Edit& e : edits) {
        grid->addWidget(new QLabel(e.label, m_group), e.row, e.col);
        grid->addWidget(Field(m_group, e.id), e.row, e.col + 1, 1, e.span);
    }
    auto* buttons = new QVBoxLayout();
    m_sequenceButton = new QToolButton(m_group);
    m_sequenceButton->setObjectName("1087");
    m_sequenceButton->setText("Show Sequence");
    m_sequenceButton->setPopupMode(QToolButton::InstantPopup);
    m_settingButton = new QToolButton(m_group);
    m_settingButton->setObjectName("1085");
    m_settingButton->setText("Setting");
    m_settingButton->setPopupMode(QToolButton::InstantPopup);
    for (QToolButton* b : {m_sequenceButton, m_settingButton}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    struct Push {
        int id;
        const char* text;
    };
    for (const Push& p : {Push{1026, "Site Manager"}, Push{1376, "Show Status"}, Push{1171, "MES"}, Push{2, "Exit"}}) {
        auto* b = new QPushButton(p.text, m_group);
        b->setObjectName(QString::number(p.id));
        // In a dialog, Enter presses an auto-default button; switched off, a stray Enter does not
        // set off one of these.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        switch (p.id) {
        case 1026: connect(b, &QPushButton::clicked, this, [this] { OnSiteManager(); }); break;
        case 1376: connect(b, &QPushButton::clicked, this, [this] { OnShowStatus(); }); break;
        case 1171: connect(b, &QPushButton::clicked, this, [this] { OnMes(); }); break;
        default: connect(b, &QPushButton::clicked, this, [this] { OnExit(); }); break;
        }
    }
    grid->addLayout(buttons, 0, 4, 4, 1);
    box->addWidget(m_group);

    m_notify = new CDlgNotifyInfo(this);
}

CDlgSiteCtl::~CDlgSiteCtl()
{
    // A notification the worker asks for from now on is not shown.
    m_closing = true;
    // Closing an open notification ends its exec(), for which the worker may be waiting, before
    // the worker is stopped.
    CloseAdpNotify();
    ReleaseSites();
}

void CDlgSiteCtl::ReleaseSites()
{
    // The worker goes first, so that it is stopped or handed over before the panels are taken
    // away.
    StopWorker();
    if (m_view) {
        m_view->StopAllSites();
        m_view->DeleteSite();
    }
}

// Finishes the window after construction. The view has to exist before RecreateSites, which does
// nothing without it. The status window is made last, so the first summary has none to refresh.
void CDlgSiteCtl::Init()
{
    UpdateProjectInfo();
    m_view = new CSiteView(this);
    m_view->SetReaper(m_ctx.reaper);
    m_view->setObjectName("59648");   // 0xE900
    if (!m_mng.m_cfg.OEMName.IsEmpty()) m_view->SetBrandName(Q(m_mng.m_cfg.OEMName));
    m_view->SetOperation(m_operation, this);
    layout()->addWidget(m_view);
    PlaceMesButton();
    const CString manu = m_mng.m_cfg.GetMESManu();
    // LoadCountdownFromMes is called for its effect as well as its result: it may set the
    // countdown from the work order. When it returns 0, the operator is asked for a countdown
    // instead. The tests before it keep both steps to the MES kinds named here.
    if (m_mng.m_cfg.MES.MESEn == 1 && (manu == "Dravo" || manu == "Excel MES") && LoadCountdownFromMes() == 0)
        OnMenuCommand(ID_SET_COUNTDOWN);
    // No MIDI sequencer exists here: nothing is opened for the window's life.
    RecreateSites();
    ShowCountdown();
    Button(1026)->hide();
    m_runStatus = new CDlgRunStatus(&CReporter::GetInstance(), this);
    m_runStatusShow = 0;
    m_runStatus->hide();
}

QPushButton* CDlgSiteCtl::Button(int controlId) const
{
    return findChild<QPushButton*>(QString::number(controlId));
}

QString CDlgSiteCtl::FieldText(int controlId) const
{
    auto* e = findChild<QLineEdit*>(QString::number(controlId));
    return e ? e->text() : QString();
}

void CDlgSiteCtl::SetField(int controlId, const QString& text)
{
    if (auto* e = findChild<QLineEdit*>(QString::number(controlId))) e->setText(text);
}

// Can be called again for another project: the menus are rebuilt, and the fields are filled anew.
// With no project path the device, checksum and path texts stay empty, which clears the fields.
void CDlgSiteCtl::UpdateProjectInfo()
{
    const CString name = GetOpName(m_operation);
    CString title;
    title.Format("%s Operation", name.GetString());
    setWindowTitle(Q(title));
    CProjInfo& project = GProjInfo();

    // A tool button does not own the menu set on it, so the old menus are deleted here, along with
    // their actions.
    delete m_sequenceMenu;
    delete m_settingMenu;
    m_sequenceMenu = new QMenu("OperationSequence", this);
    m_sequenceMenu->setObjectName("160");
    // This entry stands alone while there is no sequence; BuildSequenceMenu reuses it for the
    // first step.
    QAction* first = m_sequenceMenu->addAction("Sequence");
    first->setData(0);
    m_sequenceButton->setMenu(m_sequenceMenu);
    m_settingMenu = new QMenu("Detail", this);
    m_settingMenu->setObjectName("163");
    struct Item {
        uint32_t id;
        const char* text;
    };
    for (const Item& it : {Item{ID_RESET_COUNTER, "Reset Counter"}, Item{ID_SET_COUNTDOWN, "Set Countdown"},
                           Item{ID_SN_CONFIG, "Serial Number Config"}, Item{ID_REPORTER, "Reporter..."}}) {
        QAction* a = m_settingMenu->addAction(it.text);
        a->setObjectName(QString::number(it.id));
        a->setData(it.id);
        // The id is copied into the lambda because the loop's item is gone when the action is
        // triggered.
        connect(a, &QAction::triggered, this, [this, id = it.id] { OnMenuCommand(id); });
    }
    m_settingButton->setMenu(m_settingMenu);

    m_sequence.clear();
    CString device, checksum, path, sequenceText;
    if (!project.m_strProjFilePath.IsEmpty()) {
        device = project.m_chipData.m_chip.name;
        checksum = FormatBufferChecksum(project.m_options.m_checksum);
        project.m_checksumExt.AppendShowText(checksum);
        path.Format("%s/%s.pyj", project.GetPathVarValue("$PRJPATH").GetString(),
                    project.GetPathVarValue("$PRJNAME").GetString());
        if (project.m_options.GetCmdSequenceText(int(m_operation), m_sequence) == 1) BuildSequenceMenu();
        // Steps A, B and C become "A --> B --> C"; the size test keeps an arrow from following the
        // last one.
        for (size_t i = 0; i < m_sequence.size(); ++i) {
            sequenceText += m_sequence[i];
            if (i + 1 < m_sequence.size()) sequenceText += " --> ";
        }
    }
    // The reporter gets the title and the sequence without a project too; the sequence is then
    // empty.
    CReporter::GetInstance().SetFuncMode(title, sequenceText);
    SetField(1083, Q(device));
    SetField(1084, Q(checksum));
    SetField(1086, Q(path));
}

// Turns m_sequence into menu entries and returns 1, or returns 0 for an empty sequence and leaves
// the first entry's text as it was.
int CDlgSiteCtl::BuildSequenceMenu()
{
    const QList<QAction*> items = m_sequenceMenu->actions();
    // Goes from the back down to index 1, so the first action survives for reuse below.
    for (int i = int(items.size()) - 1; i >= 1; --i) {
        m_sequenceMenu->removeAction(items[i]);
        delete items[i];
    }
    if (m_sequence.empty()) return 0;
    const QIcon step = style()->standardIcon(QStyle::SP_ArrowDown);
    const QIcon last = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (size_t i = 0; i < m_sequence.size(); ++i) {
        QAction* a = i == 0 ? m_sequenceMenu->actions().at(0) : m_sequenceMenu->addAction(QString());
        a->setText(Q(m_sequence[i]));
        // The first step has the value 0 and the later ones count up from the base: three steps
        // give 0, kSequenceIdBase + 1 and kSequenceIdBase + 2. A lone step is also the last and
        // gets the closing icon.
        a->setData(i == 0 ? 0u : uint32_t(kSequenceIdBase + i));
        const bool isLast = i + 1 == m_sequence.size();
        a->setProperty("bitmap", isLast ? kLastStepBitmap : kStepBitmap);
        a->setIcon(isLast ? last : step);
    }
    return 1;
}

void CDlgSiteCtl::PlaceMesButton()
{
    QPushButton* mes = Button(1171);
    if (m_mng.m_cfg.MES.MESEn == 0) {
        mes->hide();
        // Exit takes the place the site manager's button has.
        if (auto* l = m_group->layout()) l->update();
    } else {
        mes->show();
    }
}

// Sizes the grid for the sites connected now, then shrinks it if the window would not fit the
// screen, and centres the window. It works on the number of sites and does not create panels;
// RecreateSites does that afterwards.
void CDlgSiteCtl::Relayout()
{
    if (!m_view) return;
    const std::vector<ShellSiteInfo> sites = m_ctx.devices ? m_ctx.devices->GetConnectedSites()
                                                           : std::vector<ShellSiteInfo>();
    m_view->CalcLayout(int(sites.size()));
    // The grid plus 8 pixels each way, with room for a scroll bar from 9 panels on.
    const GridSize total = m_view->TotalSize();
    int width = total.cx + 8;
    if (sites.size() >= 9) width += m_view->verticalScrollBar()->sizeHint().width();
    const int maxHeight = 3 * (m_view->PanelHeight() + 8);
    // The height stops at three rows of panels and the rest scrolls. With panels 170 high the
    // limit is 3 * (170 + 8) = 534, so a grid of 700 is cut from 708 to 534 and one of 340 gets
    // 348.
    m_view->setFixedSize(width, std::min(total.cy + 8, std::max(maxHeight, m_view->PanelHeight() + 8)));
    adjustSize();
    if (QScreen* screen = this->screen()) {
        // A grid taller than the screen scrolls: the window keeps its
        // controls on the screen (the frame's title bar counted).
        const QRect area = screen->availableGeometry();
        // Until the window has been shown its frame may be unknown and the difference 0, so at
        // least 30 pixels are assumed.
        const int frameExtra = std::max(frameGeometry().height() - geometry().height(), 30);
        // Positive by the number of pixels that do not fit. A window 900 high with a frame of 30
        // on an area of 860 is 70 over, so the view gives up 70, though it keeps at least half a
        // panel.
        const int overHeight = height() + frameExtra - area.height();
        const int overWidth = this->width() + 8 - area.width();
        if (overHeight > 0 || overWidth > 0) {
            // A grid that scrolls up and down gets room for its scroll bar.
            const int scrollBar = overHeight > 0 && sites.size() < 9 ? m_view->verticalScrollBar()->sizeHint().width() : 0;
            const int h = overHeight > 0 ? std::max(m_view->height() - overHeight, m_view->PanelHeight() / 2)
                                         : m_view->height();
            int w = m_view->width() + scrollBar;
            // overWidth is negative when there is room to spare, and the added scroll bar may use
            // that up. With a view of 620, 10 pixels spare and a bar of 17, w starts at 637 and
            // ends at 637 + 10 - 17 = 630, exactly the room there was.
            if (overWidth + scrollBar > 0) w = std::max(w - overWidth - scrollBar, m_view->PanelWidth() / 2);
            m_view->setFixedSize(w, h);
            adjustSize();
        }
        QRect wanted = rect();
        wanted.moveCenter(screen->availableGeometry().center());
        CScreenFit::Place(this, wanted);
    }
}

// Replaces the panels with a set for the sites connected now. The old ones are stopped and deleted
// before the layout is worked out again, and the worker is then asked to initialise the sites in
// the background.
void CDlgSiteCtl::RecreateSites()
{
    if (!m_view) return;
    m_view->StopAllSites();
    m_view->DeleteSite();
    Relayout();
    const std::vector<ShellSiteInfo> sites = m_ctx.devices ? m_ctx.devices->GetConnectedSites()
                                                           : std::vector<ShellSiteInfo>();
    m_view->CreateSites(sites);
    // The 0 updates the counters without a log line and without showing the countdown.
    UpdateSummary(m_operation, 0);
    CWorkThread& worker = m_init->worker;
    if (!worker.IsRunning()) worker.Start();
    if (worker.GetThreadId() != 0) {
        // Set before the post: the worker may finish and clear busy before Post returns, and
        // setting it afterwards would leave it true with no job left. If the post fails no job
        // will clear it, so that is done here.
        m_init->busy = true;
        if (!worker.Post(TMSG_INITSITES)) m_init->busy = false;
    }
}

bool CDlgSiteCtl::IsWorkerBusy() const { return m_init->busy.load(); }

const CAdapterNotify& CDlgSiteCtl::AdapterCheck() const { return m_init->check; }

// Runs on the worker thread. closing is looked at before each of the two steps, so a shutdown need
// not wait for a step not yet begun. In server mode the sites are not initialised, but the adapter
// check still runs.
int CDlgSiteCtl::WorkerProc(const MSG& msg, void* context)
{
    auto* init = static_cast<SiteInit*>(context);
    if (msg.message != TMSG_INITSITES) return 0;
    if (!GetServerMode() && !init->closing.load()) init->mng.InitSite(GProjInfo());
    if (!init->closing.load()) CheckAdapterCounters(*init);
    // Cleared after both steps, because StopWorker takes a false busy to mean that the worker no
    // longer needs the GUI thread.
    init->busy = false;
    return 0;
}

int CDlgSiteCtl::CheckAdapterCounters() { return CheckAdapterCounters(*m_init); }

// Takes the SiteInit and no window, so that it serves the worker as well as the GUI thread, which
// calls it for TMSG_CHECKADPCOUNTER.
int CDlgSiteCtl::CheckAdapterCounters(SiteInit& init)
{
    SiteInit* state = &init;
    return init.check.CheckAdapterCounters([state](const std::string& json) {
        // Through the application: the window may be gone by the time the
        // call arrives, which only the GUI thread can tell.
        BlockingCall(QCoreApplication::instance(), [state, &json] {
            CDlgSiteCtl* window = state->window;
            // Nothing is shown when the window is gone, when StopWorker has begun or when the
            // destructor is running. This is tested on the GUI thread, where the window is also
            // destroyed, so it cannot vanish between the test and the use.
            if (!window || state->closing.load() || window->m_closing.load()) return;
            window->m_notify->SetJson(json);
            window->m_notify->exec();
        });
    });
}

void CDlgSiteCtl::CloseAdpNotify()
{
    DebugPrint("OnCloseAdpNotify========22222");
    // reject() ends the exec() in CheckAdapterCounters and so lets a waiting worker go on; with no
    // notification visible nothing happens.
    if (m_notify && m_notify->isVisible()) m_notify->reject();
    DebugPrint("OnCloseAdpNotify========111111");
}

// Ends the worker in one of two ways: a busy one goes to the reaper if there is one, and otherwise
// it is waited for and stopped here.
void CDlgSiteCtl::StopWorker()
{
    // Once: a worker handed to the reaper is stopped there only.
    if (m_workerStopped) return;
    m_workerStopped = true;
    m_init->closing = true;
    // An initialisation under way may wait for a programmer: the reaper
    // sees it end, the window does not wait for it.
    if (m_ctx.reaper && m_init->busy.load()) {
        // The lambda's own copy of the shared_ptr keeps the SiteInit alive until Stop has run,
        // even if the window has long been destroyed.
        std::shared_ptr<SiteInit> init = m_init;
        m_ctx.reaper->Retire(init, [init] { init->worker.Stop(); });
        return;
    }
    // The worker may be waiting for this thread (the notification): it is
    // served, and the notification closed, until the worker is idle.
    while (m_init->busy.load() && QCoreApplication::instance()) {
        CloseAdpNotify();
        // Events are served for at most 20 ms before busy is tested again. Calling Stop straight
        // away could lock up, each thread waiting for the other.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (m_init->worker.IsRunning()) m_init->worker.Stop();
}

// Adds up the counters of the connected sites for one operation. Sites with 3 passed and 1 failed,
// and 5 passed and 0 failed, show 8, 1 and 9. An operation without a slot, a negative index, shows
// zeros. With log other than 0 the totals are also logged and the countdown is shown.
void CDlgSiteCtl::UpdateSummary(uint32_t operation, LPARAM log)
{
    const int slot = GetOpIndex(operation);
    {
        std::lock_guard<std::mutex> l(m_summaryLock);
        uint64_t pass = 0, fail = 0;
        if (slot >= 0)
            for (const SiteRef& site : m_mng.SnapshotSites(DEVLIST_CONNECTED)) {
                if (!site) continue;
                pass += site->PassCount(slot);
                fail += site->FailCount(slot);
            }
        m_pass = int32_t(pass);
        m_fail = int32_t(fail);
        m_total = int32_t(pass + fail);
        SetField(1089, QString::number(m_pass));
        SetField(1090, QString::number(m_fail));
        SetField(1076, QString::number(m_total));
        if (log != 0) {
            PrintLog(1, "All Sites Do %s: PassCnt=%-10d FailCnt=%-10d Total=%-10d", GetOpName(operation).GetString(),
                     m_pass, m_fail, m_total);
            ShowCountdown();
        }
    }
    // The first summary comes from Init before the status window is made, hence the test.
    if (m_runStatus) PostMessage(m_runStatus, TMSG_REFRESHRUNSTATUS);
}

void CDlgSiteCtl::ShowCountdown()
{
    const OpCountDown c = m_mng.GetCountdown(m_operation);
    SetField(1077, CDlgCountdown::CountdownText(c.count, c.limit));
    // The work order's break point follows every countdown shown, MES mode
    // or not.
    SaveMesBreakpoint();
    // A limit of 0 means that no countdown is set, so 0/0 is not taken as finished; 50/50 is, and
    // 49/50 is not.
    if (c.count == c.limit && c.limit != 0) {
        PrintLog(1, "%s", kCountdownDone);
        ShowMessageBox(kCountdownDone, "MultiPylon", MB_OK | MB_ICONERROR);
    }
}

// Returns 0 when break points are switched off as well as when the save worked. Another result is
// logged and returned, and ShowCountdown carries on regardless.
int CDlgSiteCtl::SaveMesBreakpoint()
{
    if (m_mng.m_cfg.MES.MESBkEn == 0) return 0;
    const OpCountDown c = m_mng.GetCountdown(m_operation);
    const int rc = GProjInfo().m_mes.SaveBreakpoint(m_mng.m_cfg, GetOpName(m_operation), c.count, c.limit);
    if (rc != 0) PrintLog(1, "Save Breakpoint failed, Ret=%d", rc);
    return rc;
}

int CDlgSiteCtl::LoadCountdownFromMes()
{
    if (m_mng.m_cfg.MES.MESBkEn == 0) return 0;
    const CMESBase& mes = GProjInfo().m_mes;
    // An order with work left is taken over: 30 of 100 sets the countdown to 30/100 and returns 1.
    // A finished 100 of 100, or 0 of 0, returns 0, and Init then opens the countdown dialog.
    if (!(mes.m_done < mes.m_limit)) return 0;
    m_mng.SetCountdown(m_operation, int32_t(mes.m_done), int32_t(mes.m_limit));
    PrintLog(1, "Load the Countdown automatically, %d/%d", int(mes.m_done), int(mes.m_limit));
    return 1;
}

// More than a test: when a panel is working it also shows the refusal, and the caller has to give
// up on true. Before the view exists there are no panels and the answer is false.
bool CDlgSiteCtl::Busy(const char* refusal)
{
    if (!m_view || m_view->AreAllSitesIdle()) return false;
    ShowMessageBox(refusal, "MultiPylon", MB_OK | MB_ICONWARNING);
    return true;
}

bool CDlgSiteCtl::OnExit()
{
    // The sites are told to stop first and then checked. A panel that is still working after that
    // makes the exit fail, and the window stays open with its sites asked to stop.
    if (m_view) m_view->StopAllSites();
    if (Busy(kBusyExit)) return false;
    // Called on the base class by name: this class's own reject() calls OnExit, and the two would
    // call each other without end.
    QDialog::reject();
    return true;
}

void CDlgSiteCtl::reject()
{
    // Esc and the close box go the way of Exit.
    OnExit();
}

void CDlgSiteCtl::OnMenuCommand(uint32_t id)
{
    switch (id) {
    case ID_RESET_COUNTER:
        if (Busy(kBusySetting)) return;
        if (m_view) m_view->ResetAllCounters();
        return;
    case ID_SET_COUNTDOWN: {
        if (Busy(kBusySetting)) return;
        CDlgCountdown dialog(m_operation, m_mng, this);
        dialog.exec();
        // Read back from the manager however the dialog was closed, so the log and the field show
        // the countdown in force.
        const OpCountDown c = m_mng.GetCountdown(m_operation);
        const CString name = GetOpName(m_operation);
        if (c.limit == 0) PrintLog(1, "%s Set Countdown: Disabled", name.GetString());
        else PrintLog(1, "%s Set Countdown: %d/%d", name.GetString(), int(c.count), int(c.limit));
        ShowCountdown();
        return;
    }
    case ID_SN_CONFIG:
        // Without a settings record the dialog is not tried, and the notice appears just as it
        // does when ShowSNCfgDialog returns false.
        if (!m_ctx.cfg || !ShowSNCfgDialog(*m_ctx.cfg, this)) {
            ShowMessageBox(CMenuCommands::NotAvailableText("Serial Number Config").GetString(), "MultiPylon",
                           MB_OK | MB_ICONINFORMATION);
        }
        return;
    case ID_REPORTER:
        if (Busy(kBusyReporter)) return;
        // Statistics are not cleared from under the operation window.
        ShowReporterDlg(this, 0);
        return;
    default: return;
    }
}

void CDlgSiteCtl::OnShowStatus()
{
    update();
    if (!m_runStatus) return;
    m_runStatus->PlaceBesideOwner();
    // Switches between 0 for hidden and 5 for shown, and setVisible below follows the new value.
    m_runStatusShow = m_runStatusShow == 0 ? 5 : 0;
    m_runStatus->setVisible(m_runStatusShow == 5);
    // Shown, the window knows its frame: placed again with it counted.
    if (m_runStatusShow == 5) m_runStatus->PlaceBesideOwner();
}

// The panels are deleted before the site manager opens and made again afterwards from the sites
// connected by then. While a panel works the request is refused, so no job loses its panel.
void CDlgSiteCtl::OnSiteManager()
{
    if (Busy(kBusySiteManager)) return;
    if (m_view) {
        m_view->StopAllSites();
        m_view->DeleteSite();
    }
    if (m_ctx.openSiteManager) m_ctx.openSiteManager();
    RecreateSites();
}

void CDlgSiteCtl::OnMes()
{
    const CString manu = m_mng.m_cfg.GetMESManu();
    if (manu == "Dravo" || manu == "Excel MES") {
        CDlgExcelMESInfo dialog(this);
        dialog.SetMESInfo(GProjInfo().m_mes);
        dialog.exec();
    } else if (manu == "Pelkor") {
        CMESPelkor* connector = CMESPelkor::Of(m_mng);
        const SiteList sites = m_mng.SnapshotSites(DEVLIST_CONNECTED);
        // Without a connector or a connected site the button does nothing. The dialog is given the
        // alias of the first site in the list.
        if (!connector || sites.empty() || !sites.front()) return;
        CDlgPelkorProductInfo dialog(connector, sites.front()->strAlias, this);
        dialog.exec();
    }
}

bool CDlgSiteCtl::event(QEvent* e)
{
    // The cast below is valid only for this event type, so the type is tested first; other events
    // go to QDialog.
    if (e->type() == CWinMsgEvent::EventType()) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        OnWinMsg(m->Message(), m->WParam(), m->LParam());
        return true;
    }
    return QDialog::event(e);
}

void CDlgSiteCtl::OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // wParam carries the operation, and lParam says whether the totals are logged.
    case TMSG_UPDATESTATISTIC: UpdateSummary(uint32_t(wParam), lParam); break;
    case TMSG_CLOSEADPNOTIFY: CloseAdpNotify(); break;
    case TMSG_CHECKADPCOUNTER: CheckAdapterCounters(); break;
    case WM_CLOSE:
        // While a retry is pending its timer already leads to the close; a second request would
        // start another chain of timers.
        if (!m_closePending) CloseWhenIdle();
        break;
    default: break;
    }
}

void CDlgSiteCtl::CloseWhenIdle()
{
    // The job that asked is still ending (its panel's buttons come back
    // after this message): waiting for it spares the operator the refusal
    // Exit gives while a panel works.
    m_closePending = false;
    // Between two tries the window may have been closed another way, and then there is nothing
    // left to do.
    if (m_closing || !isVisible()) return;
    if (m_view) m_view->StopAllSites();
    if (m_view && !m_view->AreAllSitesIdle()) {
        m_closePending = true;
        // Tries again after kCloseRetryMs until the panels are idle. With this window as the
        // timer's context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(kCloseRetryMs, this, [this] { CloseWhenIdle(); });
        return;
    }
    OnExit();
}

void CDlgSiteCtl::closeEvent(QCloseEvent* e)
{
    DebugPrint("CDlgSiteCtl::OnClose========3333333333");
    CloseAdpNotify();
    // The event is refused in each case, because OnExit closes the window itself through
    // QDialog::reject(). Accepting it would close the window even when OnExit has refused.
    e->ignore();
    OnExit();
}

void CDlgSiteCtl::moveEvent(QMoveEvent* e)
{
    QDialog::moveEvent(e);
    // Keeps the visible status window beside this one as it is moved.
    if (m_runStatus && m_runStatus->isVisible()) m_runStatus->PlaceBesideOwner();
}
