/*
 * Runs the site manager window, keeping slow device work off the GUI thread. A button handler
 * checks the selection, marks the dialog busy and posts a message to the worker; the worker calls
 * the device manager and queues a closing step back to the GUI thread, which updates rows, counts
 * and buttons. Both sides share a reference-counted Work object, so a job can outlast the dialog.
 * One job runs at a time, because the handlers refuse to start another until the closing step
 * clears the busy state.
 */
#include "CDlgDevMng.h"
#include "CDevList.h"
#include "common/CWorkThread.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "ui/BlockingCall.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

// What the dialog shares with its worker. The worker may outlive the
// dialog: it then reaches nothing of the dialog, and what it sends back is
// dropped on the GUI thread.
struct CDlgDevMng::Work : std::enable_shared_from_this<CDlgDevMng::Work> {
    explicit Work(CDevMng& manager) : mng(manager) {}
    // Runs fn with the dialog on the GUI thread, unless the dialog has gone
    // by then. The call goes through the application, which outlives every
    // dialog.
    void ToDialog(std::function<void(CDlgDevMng&)> fn)
    {
        // The queued call owns a reference to Work, so Work is still there when the call runs. The
        // dialog pointer is tested at that moment, not when the call is queued; QPointer turns
        // null once the dialog is destroyed. This needs Work to be held by a shared_ptr, as the
        // constructor does.
        std::shared_ptr<Work> self = shared_from_this();
        QueuedCall(QCoreApplication::instance(), [self, fn] {
            if (CDlgDevMng* dialog = self->dialog) fn(*dialog);
        });
    }

    // Held by reference: the manager has to outlive the worker, not just the dialog, since a job
    // still running after the dialog has gone goes on calling it.
    CDevMng& mng;
    QPointer<CDlgDevMng> dialog;        // read on the GUI thread only
    std::atomic<bool> busy{false};      // a message is posted and not yet done
    std::atomic<bool> closing{false};   // the dialog has gone
    CWorkThread worker;
};

// What the device manager lists on the worker reaches the scanned list on
// the GUI thread: every record goes there as a queued call that keeps the
// record alive until the row is made.
class CDlgDevMng::ScanPoster : public CDevListBase {
public:
    explicit ScanPoster(std::shared_ptr<Work> work) : m_work(std::move(work)) {}
    int AddSite(SITEINFO* site) override
    {
        // Swaps the raw pointer for a counted reference that the queued call can carry. A record
        // with no reference to give is passed over, and the listing goes on.
        SiteRef ref = m_work->mng.RefOf(site);
        if (!ref) return 0;
        m_work->ToDialog([ref](CDlgDevMng& dialog) { dialog.m_scannedList->AddSite(ref.get()); });
        return 0;
    }
    // Through this object the manager can only add rows: removal reports failure and clearing does
    // nothing.
    int RemoveSite(int, const CString&) override { return rcode::devmng::kFailed; }
    int Clear() override { return 0; }

private:
    std::shared_ptr<Work> m_work;
};

CDlgDevMng::CDlgDevMng(CDevMng& manager, QWidget* parent)
    : CDialog(parent), m_manager(manager), m_work(std::make_shared<Work>(manager))
{
    m_work->dialog = this;
    // A plain pointer, because Work owns the worker and a shared_ptr here would make a cycle that
    // is never freed. Worker() turns it back into a shared reference for the length of each job.
    // Both members are set before PostWork first starts the thread.
    m_work->worker.m_context = m_work.get();
    m_work->worker.m_handler = &CDlgDevMng::Worker;
    setWindowTitle("Site Manager");
    auto* column = new QVBoxLayout(this);

    auto* scannedBox = new QGroupBox("Scanned", this);
    auto* scannedColumn = new QVBoxLayout(scannedBox);
    m_scannedList = new CDevList(m_manager, scannedBox);
    m_scannedList->setObjectName("1026");
    scannedColumn->addWidget(m_scannedList);
    auto* scannedRow = new QHBoxLayout;
    m_selectScanned = new QCheckBox("Select All Scanned", scannedBox);
    m_selectScanned->setObjectName("1128");
    m_scannedCount = new QLabel("Scanned:", scannedBox);
    m_scannedCount->setObjectName("1081");
    scannedRow->addWidget(m_selectScanned);
    scannedRow->addStretch(1);
    scannedRow->addWidget(m_scannedCount);
    scannedColumn->addLayout(scannedRow);
    column->addWidget(scannedBox, 1);

    auto* connectedBox = new QGroupBox("Connected", this);
    auto* connectedColumn = new QVBoxLayout(connectedBox);
    m_connectedList = new CDevList(m_manager, connectedBox);
    m_connectedList->setObjectName("1025");
    connectedColumn->addWidget(m_connectedList);
    auto* connectedRow = new QHBoxLayout;
    m_selectConnected = new QCheckBox("Select All Connected", connectedBox);
    m_selectConnected->setObjectName("1131");
    m_connectedCount = new QLabel("Connected:", connectedBox);
    m_connectedCount->setObjectName("1082");
    connectedRow->addWidget(m_selectConnected);
    connectedRow->addStretch(1);
    connectedRow->addWidget(m_connectedCount);
    connectedColumn->addLayout(connectedRow);
    column->addWidget(connectedBox, 1);

    auto* buttons = new QHBoxLayout;
    auto* scan = new QPushButton("Scan", this);
    auto* connectButton = new QPushButton("Connect", this);
    auto* disconnect = new QPushButton("Disconnect", this);
    auto* exit = new QPushButton("Exit", this);
    scan->setObjectName("1018");
    connectButton->setObjectName("1023");
    disconnect->setObjectName("1024");
    exit->setObjectName("2");
    // Exit is left out, so it stays enabled during a job and reject() can answer with the busy
    // message.
    m_workButtons = {scan, connectButton, disconnect};
    for (QPushButton* b : {scan, connectButton, disconnect, exit}) {
        // Push buttons in a QDialog are auto-default, so without this the Enter key could press
        // one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    resize(760, 560);

    connect(scan, &QPushButton::clicked, this, &CDlgDevMng::OnScan);
    connect(connectButton, &QPushButton::clicked, this, &CDlgDevMng::OnConnect);
    connect(disconnect, &QPushButton::clicked, this, &CDlgDevMng::OnDisconnect);
    connect(exit, &QPushButton::clicked, this, &CDlgDevMng::reject);
    connect(m_selectScanned, &QCheckBox::clicked, this, &CDlgDevMng::OnSelectAllScanned);
    connect(m_selectConnected, &QCheckBox::clicked, this, &CDlgDevMng::OnSelectAllConnected);

    // The lists need their columns and kind before they take rows, so both Init calls come before
    // the listing. Sites already connected when the dialog opens then appear at once.
    m_connectedList->Init(DEVLIST_CONNECTED);
    m_scannedList->Init(DEVLIST_SCANNED);
    m_manager.ListConnectedSites(m_connectedList);
    UpdateSiteCount(DEVLIST_SCANNED);
    UpdateSiteCount(DEVLIST_CONNECTED);
    // A connected site whose programmer is found lost (a setting, a release,
    // anything the dialog or another window sends) says so in its row at once.
    std::weak_ptr<Work> work = m_work;
    // The listener holds only a weak reference, so the manager's copy does not keep Work alive.
    // Going through ToDialog puts the row update on the GUI thread, whichever thread reports the
    // loss.
    m_lostListener = m_manager.AddSiteLostListener([work] {
        if (const std::shared_ptr<Work> w = work.lock())
            w->ToDialog([](CDlgDevMng& dialog) { dialog.m_connectedList->UpdateRows(); });
    });
}

CDlgDevMng::~CDlgDevMng()
{
    m_manager.RemoveSiteLostListener(m_lostListener);
    // Set before the worker is stopped or handed over, so that a running job leaves at its next
    // check instead of working through the remaining sites.
    m_work->closing = true;
    if (m_retire && m_work->busy.load()) {
        // It may wait for a programmer for seconds: it ends where the
        // application's other workers end, not here.
        std::shared_ptr<Work> work = m_work;
        // Both the argument and the lambda hold Work, which keeps the worker and its context alive
        // until the stop has been carried out.
        m_retire(work, [work] { work->worker.Stop(); });
        return;
    }
    // Reached when no job is in hand, or when there is no retire function to take over a running
    // one.
    m_work->worker.Stop();
}

void CDlgDevMng::SetBusy(int busy)
{
    // This flag belongs to the GUI side and lasts until the closing step has run. The one in Work
    // is cleared by the worker, possibly earlier, while that step is still queued.
    m_busy = busy;
    for (QPushButton* b : m_workButtons) b->setEnabled(busy == 0);
}

// Besides writing the label, for example "Scanned:3" for three rows, this ends the busy state.
// Call it only when no job is under way, or the buttons come back too early.
void CDlgDevMng::UpdateSiteCount(int listKind)
{
    if (listKind == DEVLIST_SCANNED)
        m_scannedCount->setText(QString("%1:%2").arg(UiText("Scanned")).arg(m_scannedList->rowCount()));
    else
        m_connectedCount->setText(QString("%1:%2").arg(UiText("Connected")).arg(
            listKind == DEVLIST_CONNECTED ? m_connectedList->rowCount() : 0));
    update();
    m_scanning = 0;
    SetBusy(0);
}

QString CDlgDevMng::CountText(int listKind) const
{
    return listKind == DEVLIST_SCANNED ? m_scannedCount->text() : m_connectedCount->text();
}

// Takes ownership of sns. After a successful post the worker frees it; on failure it is deleted
// here, where null (a scan) is harmless. Callers must not touch the list afterwards, and on false
// they have to undo their own busy state.
bool CDlgDevMng::PostWork(UINT message, std::vector<CString>* sns)
{
    CWorkThread& worker = m_work->worker;
    // Set before posting: a quick job may finish and clear the flag before Post returns, and
    // setting it afterwards would leave it stuck at true.
    m_work->busy = true;
    // The thread is started with the first job and reused for later ones. Start reports success as
    // 1.
    if ((!worker.IsRunning() && worker.Start() != 1) ||
        !worker.Post(message, 0, reinterpret_cast<LPARAM>(sns))) {
        PrintLog(LOG_ERROR, "Start the site manager's worker failed: %s", worker.GetLastErrorText().GetString());
        m_work->busy = false;
        delete sns;
        return false;
    }
    return true;
}

int CDlgDevMng::Worker(const MSG& msg, void* context)
{
    if (!context) return 0;
    // Keeps Work alive for the whole job, even if the dialog drops its own reference meanwhile.
    std::shared_ptr<Work> work = static_cast<Work*>(context)->shared_from_this();
    if (msg.message == TMSG_SITE_SCAN) {
        Scan(work);
    } else if (msg.message == TMSG_SITE_CONNECT || msg.message == TMSG_SITE_DISCONNECT) {
        // Takes over the list posted by PostWork, so it is freed on every path, including an early
        // return from Connect or Disconnect.
        std::unique_ptr<std::vector<CString>> sns(reinterpret_cast<std::vector<CString>*>(msg.lParam));
        if (sns && msg.message == TMSG_SITE_CONNECT) Connect(work, *sns);
        else if (sns) Disconnect(work, *sns);
    } else {
        return 0;
    }
    // Also reached when a job gave up because the dialog was closing; any closing step has been
    // queued by now.
    work->busy = false;
    return 0;
}

void CDlgDevMng::OnScan()
{
    // Tested before m_busy, because a scan sets both and the general test would return without a
    // message.
    if (m_scanning) {
        MsgBox(0, "%s", kScanning);
        return;
    }
    if (m_busy) return;
    m_scanning = 1;
    SetBusy(1);
    // Releases the scanned records as well as the rows, so the new scan starts from an empty list.
    m_scannedList->Clear();
    // If the job could not be posted, this shows the emptied count and enables the buttons again.
    if (!PostWork(TMSG_SITE_SCAN, nullptr)) UpdateSiteCount(DEVLIST_SCANNED);
}

void CDlgDevMng::Scan(const std::shared_ptr<Work>& work)
{
    CDevMng& manager = work->mng;
    if (manager.m_cfg.ScanUSB) {
        manager.ScanUsb();
        manager.QueryUsbSites();
    }
    if (manager.m_cfg.ScanNET) manager.ScanNet();
    // Nobody is left to read the count once the dialog has gone.
    if (work->closing.load()) return;
    // The poster may end with this function: the queued calls hold the record and Work, not the
    // poster.
    ScanPoster poster(work);
    manager.ListScannedSites(&poster);
    // Queued after the AddSite calls, so the rows are in place when ScanDone ticks and counts
    // them.
    work->ToDialog([](CDlgDevMng& dialog) { dialog.ScanDone(); });
}

// Empties the connected rows with setRowCount rather than Clear(), which would also release the
// connected records, then fills them again from the manager.
void CDlgDevMng::ScanDone()
{
    // A connected programmer that was lost and answered again has moved
    // back to the scanned list: the connected rows are those of now.
    m_connectedList->setRowCount(0);
    m_manager.ListConnectedSites(m_connectedList);
    UpdateSiteCount(DEVLIST_CONNECTED);
    CheckAllScanned();
    UpdateSiteCount(DEVLIST_SCANNED);
}

void CDlgDevMng::CheckAllScanned()
{
    // Setting the box from code does not emit clicked, so OnSelectAllScanned does not run and the
    // rows are ticked separately.
    m_selectScanned->setChecked(true);
    m_scannedList->CheckAll(true);
}

// Checks every ticked row before posting anything, so one missing or busy site cancels the whole
// request and none is connected.
void CDlgDevMng::OnConnect()
{
    if (m_busy) return;
    std::vector<CString> ticked;
    for (int r = 0; r < m_scannedList->rowCount(); ++r) {
        if (!m_scannedList->IsChecked(r)) continue;
        const CString sn = m_scannedList->RowSN(r);
        const SiteRef site = m_manager.FindSite(DEVLIST_SCANNED, sn);
        if (!site) {
            MsgBox(0, "Can't find DevSN=%s at scanned queue", sn.GetString());
            return;
        }
        if (site->Status() != 0) {
            MsgBox(0, "DevSN=%s is not idle, Not select it please", sn.GetString());
            return;
        }
        // Serial numbers are passed on rather than rows or pointers, so the worker finds each
        // record afresh.
        ticked.push_back(sn);
    }
    if (ticked.empty()) {
        MsgBox(0, "%s", kNoSelection);
        return;
    }
    SetBusy(1);
    if (!PostWork(TMSG_SITE_CONNECT, new std::vector<CString>(std::move(ticked)))) SetBusy(0);
}

// A site that fails does not stop the rest: its serial number is added to the failed text, one per
// line, and the loop goes on. If the dialog closes midway, no closing step is sent.
void CDlgDevMng::Connect(const std::shared_ptr<Work>& work, const std::vector<CString>& sns)
{
    std::vector<CString> connected;
    CString failed;
    for (const CString& sn : sns) {
        // The dialog has gone: the sites not yet begun stay as they are.
        if (work->closing.load()) return;
        if (work->mng.Connect(nullptr, sn) != 0)
            failed += sn + "\n";
        else
            connected.push_back(sn);
    }
    work->ToDialog([connected, failed](CDlgDevMng& dialog) { dialog.ConnectDone(connected, failed); });
}

void CDlgDevMng::ConnectDone(const std::vector<CString>& connected, const CString& failed)
{
    // A site that can no longer be found among the connected ones gets no row.
    for (const CString& sn : connected)
        if (const SiteRef site = m_manager.FindSite(DEVLIST_CONNECTED, sn)) m_connectedList->AddSite(site.get());
    // Only the sites that connected leave the scanned list; the failed ones keep their rows and
    // ticks for another try.
    RemoveRows(m_scannedList, connected);
    const CString message =
        failed.IsEmpty() ? CString("All selected site had been connected")
                         : CString("Connected site:\n") + failed + "failed, others successfully";
    if (m_manager.GetSiteCount(DEVLIST_CONNECTED) > 1) m_manager.SortConnectedSites();
    UpdateSiteCount(DEVLIST_CONNECTED);
    UpdateSiteCount(DEVLIST_SCANNED);
    // Comes last, so the rows, counts and buttons are already up to date when the message appears.
    MsgBox(0, "%s", message.GetString());
}

void CDlgDevMng::OnDisconnect()
{
    if (m_busy) return;
    std::vector<CString> ticked;
    // Collects from the bottom up, so the lowest ticked row is released first.
    for (int r = m_connectedList->rowCount() - 1; r >= 0; --r)
        if (m_connectedList->IsChecked(r)) ticked.push_back(m_connectedList->RowSN(r));
    if (ticked.empty()) {
        MsgBox(0, "%s", kNoSelection);
        return;
    }
    SetBusy(1);
    if (!PostWork(TMSG_SITE_DISCONNECT, new std::vector<CString>(std::move(ticked)))) SetBusy(0);
}

void CDlgDevMng::Disconnect(const std::shared_ptr<Work>& work, const std::vector<CString>& sns)
{
    std::vector<CString> released;
    for (const CString& sn : sns) {
        if (work->closing.load()) return;
        // The result is not used: a site counts as released either way, and its row is removed.
        work->mng.ReleaseDev(DEVLIST_CONNECTED, sn);
        released.push_back(sn);
    }
    work->ToDialog([released](CDlgDevMng& dialog) { dialog.DisconnectDone(released); });
}

void CDlgDevMng::DisconnectDone(const std::vector<CString>& released)
{
    RemoveRows(m_connectedList, released);
    m_manager.SortConnectedSites();
    UpdateSiteCount(DEVLIST_CONNECTED);
    UpdateSiteCount(DEVLIST_SCANNED);
}

void CDlgDevMng::RemoveRows(CDevList* list, const std::vector<CString>& sns)
{
    // Goes backwards because removing a row moves the later ones up. With rows A, B, C, removing B
    // at index 1 puts C there, and a forward loop would step past it. removeRow leaves the
    // manager's records alone, unlike CDevList::RemoveSite.
    for (int r = list->rowCount() - 1; r >= 0; --r)
        if (std::find(sns.begin(), sns.end(), list->RowSN(r)) != sns.end()) list->removeRow(r);
}

void CDlgDevMng::OnSelectAllScanned()
{
    m_scannedList->CheckAll(m_selectScanned->isChecked());
}

void CDlgDevMng::OnSelectAllConnected()
{
    m_connectedList->CheckAll(m_selectConnected->isChecked());
}

void CDlgDevMng::reject()
{
    // Refusing here keeps the dialog open until the job's closing step has run.
    if (m_busy) {
        ShowMessageBox(kBusy, "MultiPylon", MB_OK);
        return;
    }
    // Leaving releases the scanned records; the connected ones stay with the manager, and the next
    // dialog lists them again.
    m_scannedList->Clear();
    QDialog::reject();
}
