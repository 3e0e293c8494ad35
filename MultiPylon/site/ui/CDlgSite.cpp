/*
 * Puts one site's panel on the screen and turns messages from the job's threads into changes of
 * its controls. Calls from other threads go to the shared core, which posts window messages;
 * event() hands these to OnWinMsg, and the handlers there read the core, the job and the site
 * record and update the controls. A finished job passes through TMSG_SITECMDDONE, if need be a
 * polling timer, and then JobEvaluated, which shows sockets, verdict and statistics and tells the
 * operation window. SetSiteInfo has to come before RefreshSiteInfo, which fills the panel and
 * switches automatic starts on. A plain placeholder panel for empty grid cells is at the end.
 */
#include "CDlgSite.h"

#include "common/CLogMsg.h"
#include "common/LogFolders.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "project/CProjInfo.h"
#include "site/CJobReaper.h"
#include "site/SiteMessages.h"
#include "ui/BlockingCall.h"
#include "ui/CStatusLine.h"
#include "ui/CStatusText.h"
#include "ui/CTextProgress.h"
#include "ui/UiText.h"
#include "CDlgAutoStart.h"
#include "CDlgGang16.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr UINT WM_SITE_PROGRESS = CSitePanelCore::WM_SITE_PROGRESS;
constexpr UINT WM_SITE_ENABLE = CSitePanelCore::WM_SITE_ENABLE;
constexpr UINT WM_SITE_RESULTS = CSitePanelCore::WM_SITE_RESULTS;
constexpr UINT WM_SITE_ADAPTERS = CSitePanelCore::WM_SITE_ADAPTERS;
constexpr UINT WM_SITE_LINKSTATE = CSitePanelCore::WM_SITE_LINKSTATE;

// Colours are held as Windows COLORREF values, blue in the high byte and red in the low one:
// 0x0C95CD is red 205, green 149, blue 12, an amber.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kStatusWarning = 0x0C95CD;
constexpr uint32_t kStatusError = 0x0000FF;

// What a panel whose programmer is lost says.
const char* const kLinkLostTitle = "Detached";
const char* const kLinkLostText = "The programmer is not connected";

// Takes the bytes from the low end up, since QColor wants red first: 0x0000FF becomes (255, 0, 0),
// pure red. Passing the number straight to QColor would swap red and blue.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Makes a read-only display field that cannot take the keyboard focus. The id becomes the object
// name, which is how FieldText finds the field again; a width of 0 leaves the size to the layout.
QLineEdit* Field(QWidget* parent, int id, int width = 0)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignCenter);
    if (width) e->setFixedWidth(width);
    return e;
}
} // namespace

// m_job is a reference into the core, so m_core has to stay declared before m_job in the class:
// members are initialised in the order of declaration. The core receives this pointer before any
// control exists.
CDlgSite::CDlgSite(QWidget* parent)
    : QGroupBox(parent), m_core(std::make_shared<CSitePanelCore>(this)), m_job(m_core->Job())
{
    setObjectName("CDlgSite");
    resize(kWidth, kHeight);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(6, 4, 6, 6);
    box->setSpacing(3);

    auto* info = new QGridLayout();
    info->setHorizontalSpacing(4);
    info->setVerticalSpacing(2);
    info->addWidget(new QLabel("SiteSN:", this), 0, 0);
    m_sn = Field(this, 1027);
    m_sn->setAlignment(Qt::AlignLeft);
    info->addWidget(m_sn, 0, 1);
    info->addWidget(new QLabel("SiteAlias:", this), 1, 0);
    m_alias = Field(this, 1028);
    m_alias->setAlignment(Qt::AlignLeft);
    info->addWidget(m_alias, 1, 1);
    for (QLineEdit* e : {m_sn, m_alias}) {
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, FromColorRef(kBlue));
        e->setPalette(pal);
    }
    box->addLayout(info);

    auto* sockets = new QHBoxLayout();
    sockets->setSpacing(2);
    // Eight indicators are built whatever the site has; ApplyAdapterArea later hides those beyond
    // the site's socket count. Their names run from 1080 for socket 1 to 1087 for socket 8.
    for (int i = 0; i < 8; ++i) {
        // The indicators only show colours: a framed label whose background
        // is the socket's colour (a palette change, cheap enough for every
        // result of every job).
        auto* b = new QLabel(QString::number(i + 1), this);
        b->setObjectName(QString::number(1080 + i));
        b->setFixedSize(28, 22);
        b->setAlignment(Qt::AlignCenter);
        b->setFrameShape(QFrame::Panel);
        b->setFrameShadow(QFrame::Raised);
        b->setAutoFillBackground(true);
        m_indicators[i] = b;
        sockets->addWidget(b);
    }
    sockets->addStretch(1);
    box->addLayout(sockets);

    auto* adapters = new QGroupBox("Adapter Active", this);
    auto* adapterRow = new QHBoxLayout(adapters);
    adapterRow->setContentsMargins(4, 2, 4, 2);
    adapterRow->setSpacing(2);
    for (int i = 0; i < 8; ++i) {
        auto* c = new QCheckBox(adapters);
        c->setObjectName(QString::number(1064 + i));
        c->setEnabled(false);
        // clicked comes from the operator's action and not from setChecked, so ApplyAdapterArea
        // can set the boxes without calling OnAdapterCheck and writing the state back to the job.
        connect(c, &QCheckBox::clicked, this, [this] { OnAdapterCheck(); });
        m_checks[i] = c;
        adapterRow->addWidget(c);
    }
    adapterRow->addStretch(1);
    box->addWidget(adapters);

    auto* stats = new QGroupBox("Pass/Fail", this);
    auto* grid = new QGridLayout(stats);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    // The numbers are the ids that FieldText takes: 1072, for example, gives the pass count as
    // shown.
    m_passEdit = Field(stats, 1072);
    m_failEdit = Field(stats, 1073);
    m_totalEdit = Field(stats, 1074);
    m_yieldEdit = Field(stats, 1075);
    m_failRateEdit = Field(stats, 1076);
    m_timeEdit = Field(stats, 1077);
    grid->addWidget(new QLabel("Pass:", stats), 0, 0);
    grid->addWidget(m_passEdit, 0, 1);
    grid->addWidget(new QLabel("Fail:", stats), 0, 2);
    grid->addWidget(m_failEdit, 0, 3);
    grid->addWidget(new QLabel("Total:", stats), 0, 4);
    grid->addWidget(m_totalEdit, 0, 5);
    grid->addWidget(m_yieldEdit, 1, 0, 1, 2);
    grid->addWidget(m_failRateEdit, 1, 2, 1, 2);
    grid->addWidget(m_timeEdit, 1, 4, 1, 2);
    box->addWidget(stats);

    m_progress = new CTextProgress(this);
    m_progress->setObjectName("1019");
    // The range matches the percentage that WM_SITE_PROGRESS works out, so the value can be set
    // without scaling.
    m_progress->setRange(0, 100);
    m_progress->setFixedHeight(16);
    m_progress->SetBarColor(QColor(60, 170, 60));
    box->addWidget(m_progress);

    m_status = new CStatusLine(this);
    m_status->setObjectName("1078");
    box->addWidget(m_status);

    auto* buttons = new QHBoxLayout();
    m_start = new QPushButton("Start", this);
    m_start->setObjectName("1016");
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    m_setting = new QToolButton(this);
    m_setting->setObjectName("1079");
    m_setting->setText("Setting");
    // The button has no action of its own: a press opens the site menu at once.
    m_setting->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu("SiteMenu", this);
    m_menu->setObjectName("159");
    struct Item {
        UINT id;
        const char* text;
    };
    // The toggle entry has to stay first: ApplyAdapterArea and AdapterMenuText reach it as action
    // 0 to change or read its text.
    const Item items[] = {{ID_ADAPTER_ACTIVE_TOGGLE, "Adapter Active Enable"},
                          {ID_ADAPTER_ACTIVE_ALL, "Adapter Active All"},
                          {ID_ADAPTER_ACTIVE_NONE, "Adapter Active None"},
                          {ID_INIT_SITE_ENV, "Init Site Environment"},
                          {ID_RESET_COUNTER, "Reset Counter"},
                          {ID_TESTLOOP, "TestLoop"},
                          {ID_GANG16_SETTING, "GANG16 Adpater Active Setting"}};
    for (const Item& it : items) {
        QAction* a = m_menu->addAction(it.text);
        a->setObjectName(QString::number(it.id));
        a->setData(it.id);
        // The id is copied into the lambda, because the reference to the table entry is gone by
        // the time the operator picks something.
        connect(a, &QAction::triggered, this, [this, id = it.id] { OnMenuCommand(id); });
    }
    m_setting->setMenu(m_menu);
    buttons->addWidget(m_start, 1);
    buttons->addWidget(m_setting, 1);
    box->addLayout(buttons);

    // Fills the fields from the job's statistics, so they are not blank before a site is bound.
    ShowStatistics();
}

// The order matters: first the core is cut off from the window, then the workers are ended or
// handed over, and last the messages already queued are emptied while the panel can still handle
// them.
CDlgSite::~CDlgSite()
{
    // From here the workers reach no window, and ask for no automatic start.
    m_core->Detach();
    // Results still being evaluated are not waited for, so JobEvaluated does not run for them any
    // more.
    m_pollTimer.stop();
    // A job under way may wait for its programmer until its time-out: the
    // reaper sees it end, the panel goes at once.
    if (m_reaper) {
        // The lambda holds its own shared pointer to the core, so the core and the job inside it
        // outlive the panel until the reaper has stopped the workers.
        std::shared_ptr<CSitePanelCore> core = m_core;
        m_reaper->Retire(core, [core] { core->StopWorkers(); });
    } else {
        m_core->StopWorkers();
    }
    // Lines posted that the panel never showed: Qt would drop their events
    // with the window and the texts they carry would be lost.
    m_closing = true;
    // Delivers the queued panel messages now, with m_closing set, so event() frees their texts and
    // touches no control. It has to happen in this destructor's body: once that has ended, events
    // no longer reach CDlgSite::event.
    QCoreApplication::sendPostedEvents(this, CWinMsgEvent::EventType());
}

void CDlgSite::Print(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The arguments are passed on as a va_list, since a variadic function cannot forward its own
    // "..." directly.
    m_core->VPrint(level, fmt, ap);
    va_end(ap);
}

// ---- GUI thread

void CDlgSite::SetOperation(uint32_t code, QWidget* operationWindow)
{
    // The code goes to the job, which counts and starts under it. The window is kept here for
    // TMSG_UPDATESTATISTIC and also given to the ports.
    m_job.SetOperation(code);
    m_operationWindow = operationWindow;
    Ports().SetOperationWindow(operationWindow);
}

// Takes the posted window messages out of Qt's event stream and leaves everything else to the
// group box. While the panel closes, a message is dropped, but a print line's text is freed first
// because the message owns it.
bool CDlgSite::event(QEvent* e)
{
    if (CWinMsgEvent::Is(e)) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        if (m_closing) {
            if (m->Message() == TMSG_SITEPRINT) delete[] reinterpret_cast<char*>(m->WParam());
            return true;
        }
        OnWinMsg(m->Message(), m->WParam(), m->LParam());
        return true;
    }
    return QGroupBox::event(e);
}

// Runs on the GUI thread, so controls may be touched here. What wParam and lParam mean depends on
// the message; for TMSG_SITEPRINT, wParam is a char array that this function must free exactly
// once.
void CDlgSite::OnWinMsg(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TMSG_SITEPRINT: {
        auto* text = reinterpret_cast<char*>(wParam);
        // Of a burst of lines the status line shows the last one.
        const bool last = m_core->TakePrint();
        // The log has the line in English; the operator reads it in the program's language.
        if (last) m_status->SetText(UiText(QString::fromUtf8(text)));
        delete[] text;
        if (last) ApplyStatusColor();
        break;
    }
    case TMSG_SITECMDDONE:
        // kEvaluating means the results are not final yet. lParam is kept, and the timer asks
        // again every kInsertPollMs until they are; JobEvaluated then runs with the same lParam as
        // it would have had here.
        if (m_job.OnCmdDone(lParam) == rcode::site::kEvaluating) {
            m_pollLParam = lParam;
            m_pollTimer.start(int(CSiteJob::kInsertPollMs), this);
            break;
        }
        JobEvaluated(lParam);
        break;
    case TMSG_SITEADPENABLE:
        // Bit i of wParam stands for socket i, counted from 0, and all eight are written: a mask
        // of 0x05 makes sockets 0 and 2 active and the other six inactive.
        if (SITEINFO* site = SiteInfo().record)
            for (int i = 0; i < 8; ++i) site->SetSktActive(i, (wParam >> i) & 1);
        // The flag is turned round for the call: when it is set, the check boxes are locked; when
        // it is 0, they can be edited.
        ApplyAdapterArea(m_job.AdapterEditFlag() ? 0 : 1);
        break;
    case TMSG_SITEICSTATE:
        // With one socket the whole panel is the indicator, so the state word is kept for
        // paintEvent and a repaint is requested. With more sockets the message changes nothing.
        if (SiteInfo().record && SiteInfo().record->sktCount == 1) {
            m_singleResult = uint32_t(wParam);
            update();
        }
        break;
    case MM_MCINOTIFY: m_job.OnMciNotify(wParam, lParam); break;
    // The remote job's result: 0 when it passed.
    case TMSG_SERVERCMDEND: m_job.FinishServerJob(uint32_t(wParam), lParam == 0); break;
    case WM_COMMAND:
        // As a click: nothing while the button is off (a poll that asked
        // for a start while a job was being started).
        if (wParam == IDC_SITE_START && m_start->isEnabled()) OnStart();
        break;
    case WM_SITE_PROGRESS: {
        // Two 32-bit numbers travel in one 64-bit word, the high half being the first argument:
        // 0x0000000500000014 gives 5 and 20. If no percentage can be made of them, the bar stays
        // as it is; anything above 100 is shown as 100.
        const uint64_t v = m_core->TakeProgress();
        int percent = 0;
        if (CStatusText::ProgressPercent(uint32_t(v >> 32), uint32_t(v), &percent)) {
            // The bar repaints at once on a new value, which would paint the
            // whole window's dirty area on the spot; it waits for the next
            // paint with the rest instead.
            m_progress->setUpdatesEnabled(false);
            m_progress->setValue(percent > 100 ? 100 : percent);
            m_progress->setUpdatesEnabled(true);
        }
        break;
    }
    case WM_SITE_ENABLE:
        // The wish is stored and not applied directly, because ApplyEnable may have to hold it
        // back until the evaluation is over.
        m_enableWanted = wParam != 0;
        ApplyEnable();
        break;
    case WM_SITE_RESULTS: {
        // While a job runs, the words come from the core and not from the site record, which the
        // job may be writing at that moment.
        uint32_t words[kMaxSiteSockets];
        m_core->TakeReportedWords(words);
        ShowSocketResults(words);
        break;
    }
    case WM_SITE_ADAPTERS: ApplyAdapterArea(int(wParam)); break;
    case WM_SITE_LINKSTATE:
        m_core->TakeLinkState();
        RefreshLinkState();
        break;
    default: break;
    }
}

// The buttons are on when the job wants them on and no evaluation is running. JobEvaluated calls
// this again, so a wish that arrived during the evaluation takes effect then. The core gets the
// same answer, as StartAllowed reads it there without touching a control.
void CDlgSite::ApplyEnable()
{
    // While the last job's results are evaluated the panel takes no start.
    const bool on = m_enableWanted && !m_job.IsEvaluating();
    m_start->setEnabled(on);
    m_setting->setEnabled(on);
    m_core->SetStartAllowed(on);
}

// Acts on a change of state alone, compared with m_lostShown, so repeated messages cost nothing.
// When the link is lost, the title, indicators and status line all change; when it is back, just
// the title is restored here.
void CDlgSite::RefreshLinkState()
{
    const SITEINFO* site = SiteInfo().record;
    const bool lost = site && site->IsLinkLost();
    if (lost == m_lostShown) return;
    m_lostShown = lost;
    const QString alias = QString::fromUtf8(SiteInfo().alias.GetString());
    // The index counts from 0 and the title from 1: without an alias, the panel with index 2 is
    // called "Site 3".
    const QString name = alias.isEmpty() ? UiText("Site %1").arg(m_index + 1) : alias;
    setTitle(lost ? name + " (" + UiText(kLinkLostTitle) + ")" : name);
    if (!lost) return;
    // The sockets show nothing of a programmer that cannot be reached.
    for (QLabel* indicator : m_indicators) {
        QPalette pal = indicator->palette();
        pal.setColor(QPalette::Window, FromColorRef(CSiteJob::kColourIdle));
        indicator->setPalette(pal);
    }
    m_status->SetText(UiText(kLinkLostText));
    // The colour is set in the core first, because ApplyStatusColor reads it from there.
    m_core->SetStatusColor(kStatusError);
    ApplyStatusColor();
}

void CDlgSite::timerEvent(QTimerEvent* e)
{
    // Timers that belong to the base classes are passed on; the rest of the function is for the
    // result poll.
    if (e->timerId() != m_pollTimer.timerId()) {
        QGroupBox::timerEvent(e);
        return;
    }
    if (m_job.PollJobResults() == rcode::site::kEvaluating) return;
    // Stopped before JobEvaluated, so one finished job is evaluated and reported once.
    m_pollTimer.stop();
    JobEvaluated(m_pollLParam);
}

// Compares before setting, since a new palette would make the status line repaint even with the
// same colour.
void CDlgSite::ApplyStatusColor()
{
    const QColor color = FromColorRef(m_core->StatusColor());
    QPalette pal = m_status->palette();
    if (pal.color(QPalette::Text) == color) return;
    pal.setColor(QPalette::Text, color);
    m_status->setPalette(pal);
}

// Reads each socket word by its bits: 1 busy, 2 passed, 4 failed; a word with none of them is not
// counted. Words 2, 4, 2, 0 give two passed and one failed, so "1 FAIL" in amber; words 4, 4 give
// a red "FAIL". The old verdict is cleared first, so every early return leaves the bar without
// one.
void CDlgSite::ShowJobVerdict(const uint32_t* words)
{
    SITEINFO* site = SiteInfo().record;
    m_progress->ClearResult();
    // The insertion check's colours may be swapped: its bar says nothing.
    if (!site || m_job.ColourSwap()) return;
    int passed = 0, failed = 0;
    for (int i = 0; i < site->sktCount && i < kMaxSiteSockets; ++i) {
        if (words[i] & 1) return;   // still busy
        if (words[i] & 2) ++passed;
        else if (words[i] & 4) ++failed;
    }
    if (failed == 0) return;
    if (passed > 0) {
        m_progress->SetResult(QCoreApplication::translate("MultiPylon", "%1 FAIL").arg(failed),
                              FromColorRef(kStatusWarning));
        return;
    }
    // The bar paints its own text: the word goes through the translation here.
    m_progress->SetResult(QCoreApplication::translate("MultiPylon", "FAIL"), FromColorRef(kStatusError));
    // Only when no line is still on its way: the newest line keeps its own colour.
    if (m_core->PrintsPending() == 0) {
        m_core->SetStatusColor(kStatusError);
        ApplyStatusColor();
    }
}

// The common end of a job, reached straight from TMSG_SITECMDDONE or through the poll timer.
// ApplyEnable comes after the display is up to date, so the operator sees the results before Start
// can be pressed again.
void CDlgSite::JobEvaluated(LPARAM lParam)
{
    // One reading of the words for the sockets and the verdict alike.
    if (const SITEINFO* site = SiteInfo().record) {
        uint32_t words[kMaxSiteSockets];
        site->CopySktResults(words);
        ShowSocketResults(words);
        ShowJobVerdict(words);
    }
    ShowStatistics();
    ApplyEnable();
    RefreshLinkState();
    // Sends the operation code along, so that the receiver knows which operation's totals have
    // changed.
    if (m_operationWindow) PostMessage(m_operationWindow, TMSG_UPDATESTATISTIC, m_job.Operation(), lParam);
}

void CDlgSite::ShowSocketResults()
{
    if (const SITEINFO* site = SiteInfo().record) {
        uint32_t words[kMaxSiteSockets];
        site->CopySktResults(words);
        ShowSocketResults(words);
    }
}

// The array must hold a word for each socket and at least one, as words[0] is read for a site
// without several sockets. With several sockets each indicator takes its own colour; otherwise
// paintEvent colours the panel.
void CDlgSite::ShowSocketResults(const uint32_t* words)
{
    SITEINFO* site = SiteInfo().record;
    if (!site) return;
    // A job under way: the last job's verdict goes.
    for (int i = 0; i < site->sktCount && i < kMaxSiteSockets; ++i)
        if (words[i] & 1) {
            m_progress->ClearResult();
            break;
        }
    const bool swap = m_job.ColourSwap();
    if (swap) Print(0, "InsertionCheck (ColorSwap:%s)", "TRUE");
    if (site->sktCount > 1) {
        // The second limit is the number of indicator labels, so a larger socket count cannot run
        // past the array.
        for (int i = 0; i < site->sktCount && i < 8; ++i) {
            const QColor c = FromColorRef(CSiteJob::IndicatorColour(words[i], swap));
            QPalette pal = m_indicators[i]->palette();
            // An unchanged colour is skipped to save the repaint.
            if (pal.color(QPalette::Window) == c) continue;
            pal.setColor(QPalette::Window, c);
            m_indicators[i]->setPalette(pal);
        }
        // Zero tells paintEvent to leave the background alone, so a colour kept from a one-socket
        // site does not remain.
        m_singleResult = 0;
    } else {
        // A one-socket site shows its result as the panel's background.
        m_singleResult = words[0];
        m_singleSwap = swap;
        update();
    }
}

void CDlgSite::ShowStatistics()
{
    const SiteStatistics& s = m_job.Statistics();
    // Sets a field when its text differs, so frequent updates repaint just the numbers that moved.
    auto show = [](QLineEdit* e, const QString& text) {
        if (e->text() != text) e->setText(text);
    };
    show(m_passEdit, QString::number(s.pass));
    show(m_failEdit, QString::number(s.fail));
    show(m_totalEdit, QString::number(s.total));
    show(m_yieldEdit, QString::fromUtf8(s.yield.GetString()));
    show(m_failRateEdit, QString::fromUtf8(s.failRate.GetString()));
    show(m_timeEdit, QString::fromUtf8(s.time.GetString()));
}

// Brings menu text, check boxes and indicators into line with the site record. With 4 sockets,
// boxes 1 to 4 are shown and the others hidden and unchecked. A one-socket site also hides its
// indicator, as the panel's background shows the result. The menu entry names what it would do
// next, hence "Disable" while editing is on.
void CDlgSite::ApplyAdapterArea(int editable)
{
    SITEINFO* site = SiteInfo().record;
    if (!site) return;
    m_menu->actions().at(0)->setText(editable ? "Adapter Active Disable" : "Adapter Active Enable");
    const int count = site->sktCount;
    for (int i = 0; i < 8; ++i) {
        const bool used = i < count;
        m_checks[i]->setVisible(used);
        m_checks[i]->setEnabled(used && editable);
        // The test of used comes first, so SktActive is not asked about sockets the site does not
        // have.
        m_checks[i]->setChecked(used && site->SktActive(i) == 1);
        m_indicators[i]->setVisible(used && count > 1);
    }
}

void CDlgSite::OnAdapterCheck()
{
    int checks[8];
    // Boxes beyond the socket count were unchecked by ApplyAdapterArea and so go to the job as 0.
    for (int i = 0; i < 8; ++i) checks[i] = m_checks[i]->isChecked() ? 1 : 0;
    m_job.SetAdapterChecks(checks);
}

void CDlgSite::paintEvent(QPaintEvent* e)
{
    // A one-socket site shows its result as the panel's background.
    if (m_singleResult != 0) {
        uint32_t c = 0;
        // Busy wins over passed, and passed over failed. With the swap on, pass and fail change
        // colours: word 2 is painted in the fail colour.
        if (m_singleResult & 1) c = CSiteJob::kColourBusy;
        else if (m_singleResult & 2) c = m_singleSwap ? CSiteJob::kColourFail : CSiteJob::kColourPass;
        else if (m_singleResult & 4) c = m_singleSwap ? CSiteJob::kColourPass : CSiteJob::kColourFail;
        if (c) {
            QPainter p(this);
            p.fillRect(rect(), FromColorRef(c));
        }
    }
    // The base class paints last, so that the frame and title lie over the coloured background.
    QGroupBox::paintEvent(e);
}

// Called again when the panel gets a site anew. Without a site record the texts are still set, but
// adapter area, socket colours and statistics are not read from the site.
int CDlgSite::RefreshSiteInfo()
{
    const QString alias = QString::fromUtf8(SiteInfo().alias.GetString());
    setTitle(alias.isEmpty() ? UiText("Site %1").arg(m_index + 1) : alias);
    // The title has just been set without the lost mark; clearing the flag makes RefreshLinkState
    // below put the mark back if the link is still lost.
    m_lostShown = false;
    m_sn->setText(QString::fromUtf8(SiteInfo().sn.GetString()));
    m_alias->setText(alias);
    if (SiteInfo().record) {
        m_job.UpdateAdapterArea();
        ShowSocketResults();
        m_job.UpdateStatistics();
    }
    ShowStatistics();
    // The sounds of a panel that shows a site (not of the grid's measuring probe).
    m_job.StartSoundWorker();
    RefreshLinkState();
    // Automatic starts come last, when the panel already shows its site.
    EnableAutoWorker(1);
    return 1;
}

void CDlgSite::RefreshStatistics()
{
    m_job.UpdateStatistics();
    ShowStatistics();
}

void CDlgSite::ResetCounter()
{
    // A result other than 0 means the counters were not reset, so neither the fields nor the
    // operation window are updated.
    if (m_job.ResetCounter() != 0) return;
    ShowStatistics();
    if (m_operationWindow) PostMessage(m_operationWindow, TMSG_UPDATESTATISTIC, m_job.Operation(), 0);
}

// Does not look at the button's state here: a disabled button sends no click, and the WM_COMMAND
// path checks it before calling.
void CDlgSite::OnStart() { m_job.OnStart(); }

void CDlgSite::OnMenuCommand(UINT id)
{
    SITEINFO* site = SiteInfo().record;
    switch (id) {
    case ID_ADAPTER_ACTIVE_TOGGLE: m_job.UpdateAdapterArea(); break;
    case ID_ADAPTER_ACTIVE_ALL:
        m_job.SetAllAdapters(true);
        ApplyAdapterArea(m_job.AdapterEditFlag() ? 0 : 1);
        break;
    case ID_ADAPTER_ACTIVE_NONE:
        // A result other than 0 is a refusal and leaves the check boxes as they are; the message
        // is shown for a one-socket site.
        if (m_job.SetAllAdapters(false) != 0) {
            if (site && site->sktCount == 1)
                m_job.MsgBox(0, "It's forbidden to disable the adapter when it's only has one");
            break;
        }
        ApplyAdapterArea(m_job.AdapterEditFlag() ? 0 : 1);
        break;
    case ID_INIT_SITE_ENV: m_job.InitSiteEnvironment(); break;
    case ID_RESET_COUNTER: ResetCounter(); break;
    case ID_TESTLOOP: {
        // The worker reads the fields while the dialog edits them: TestLoop
        // is off until the dialog switches it on again.
        DisableTestLoop();
        // The dialog changes the fields through EditTestLoop and not directly, since the worker
        // reads them too. exec() runs its own event loop, so the panel goes on handling its
        // messages while the dialog is open.
        CDlgAutoStart dialog(site, this,
                             [this](const std::function<void(uint32_t*)>& use) { m_job.EditTestLoop(use); });
        dialog.exec();
        break;
    }
    case ID_GANG16_SETTING: {
        CDlgGang16 dialog(site, this);
        dialog.exec();
        break;
    }
    default: break;
    }
}

// Clears the first field, the one that switches TestLoop on, and leaves the others as they were.
// It is reached from the menu and from Ctrl+Q; without a site it does nothing.
void CDlgSite::DisableTestLoop()
{
    SITEINFO* site = SiteInfo().record;
    if (!site) return;
    m_job.PrintLog(1, "Disable Site[%s] TestLoop", site->strAlias.GetString());
    m_job.EditTestLoop([](uint32_t* fields) { fields[0] = 0; });
}

void CDlgSite::keyPressEvent(QKeyEvent* e)
{
    // Tests for Ctrl among the modifiers, so Ctrl+Shift+Q works as well. The key is used up here
    // and not passed on.
    if (e->key() == Qt::Key_Q && (e->modifiers() & Qt::ControlModifier)) {
        DisableTestLoop();
        return;
    }
    QGroupBox::keyPressEvent(e);
}

bool CDlgSite::IsStartEnabled() const { return m_start->isEnabled(); }

QColor CDlgSite::IndicatorColor(int socket) const
{
    // An index outside 0 to 7 gives an invalid QColor, which isValid() tells apart from a real
    // colour.
    if (socket < 0 || socket >= 8) return QColor();
    return m_indicators[socket]->palette().color(QPalette::Window);
}

bool CDlgSite::IsIndicatorVisible(int socket) const
{
    // Asks isHidden and not isVisible, which would also be false while the window around the panel
    // is not shown yet.
    return socket >= 0 && socket < 8 && !m_indicators[socket]->isHidden();
}

QString CDlgSite::StatusText() const { return m_status->Text(); }

// The colour the core holds; the status line itself takes it on at the next ApplyStatusColor.
QColor CDlgSite::StatusColor() const { return FromColorRef(m_core->StatusColor()); }

// Finds the field by the object name that Field gave it; an id that belongs to no line edit gives
// an empty string.
QString CDlgSite::FieldText(int controlId) const
{
    auto* e = findChild<QLineEdit*>(QString::number(controlId));
    return e ? e->text() : QString();
}

bool CDlgSite::IsAdapterChecked(int socket) const { return socket >= 0 && socket < 8 && m_checks[socket]->isChecked(); }

bool CDlgSite::IsAdapterEditable(int socket) const
{
    return socket >= 0 && socket < 8 && m_checks[socket]->isEnabled();
}

QString CDlgSite::AdapterMenuText() const { return m_menu->actions().at(0)->text(); }

CDlgEmptySite::CDlgEmptySite(const QString& brandName, QWidget* parent) : QFrame(parent)
{
    setObjectName("CDlgEmptySite");
    setFrameShape(QFrame::StyledPanel);
    resize(CDlgSite::kWidth, CDlgSite::kHeight);
    auto* box = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    QPixmap logo(QString::fromStdString(AppDir() + "/data/logo.png"));
    // The picture is used for this one brand and when the file could be loaded; a missing file
    // gives a null pixmap, and the brand name is shown as text instead. The logo is scaled to fit
    // 222 by 260 pixels and keeps its proportions.
    if (brandName == "Belmoric" && !logo.isNull())
        picture->setPixmap(logo.scaled(CDlgSite::kWidth - 40, CDlgSite::kHeight - 40, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation));
    else
        picture->setText(brandName);
    picture->setStyleSheet("color: #999;");
    box->addWidget(picture);
}
