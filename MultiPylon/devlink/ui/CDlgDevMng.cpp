#include "CDlgDevMng.h"
#include "CDevList.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "ui/BlockingCall.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

// What the device manager lists on the worker reaches the scanned list on
// the GUI thread: every record goes there as a queued call that keeps the
// record alive until the row is made.
class CDlgDevMng::ScanPoster : public CDevListBase {
public:
    explicit ScanPoster(CDlgDevMng* dialog) : m_dialog(dialog) {}
    int AddSite(SITEINFO* site) override
    {
        SiteRef ref = m_dialog->m_manager.RefOf(site);
        if (!ref) return 0;
        CDlgDevMng* dialog = m_dialog;
        QueuedCall(dialog, [dialog, ref] { dialog->m_scannedList->AddSite(ref.get()); });
        return 0;
    }
    int RemoveSite(int, const CString&) override { return rcode::devmng::kFailed; }
    int Clear() override { return 0; }

private:
    CDlgDevMng* m_dialog;
};

CDlgDevMng::CDlgDevMng(CDevMng& manager, QWidget* parent) : CDialog(parent), m_manager(manager)
{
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
    for (QPushButton* b : {scan, connectButton, disconnect, exit}) {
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

    m_connectedList->Init(DEVLIST_CONNECTED);
    m_scannedList->Init(DEVLIST_SCANNED);
    m_manager.ListConnectedSites(m_connectedList);
    UpdateSiteCount(DEVLIST_SCANNED);
    UpdateSiteCount(DEVLIST_CONNECTED);
}

CDlgDevMng::~CDlgDevMng()
{
    m_worker.Stop();
}

void CDlgDevMng::UpdateSiteCount(int listKind)
{
    if (listKind == DEVLIST_SCANNED)
        m_scannedCount->setText(QString("%1:%2").arg("Scanned").arg(m_scannedList->rowCount()));
    else
        m_connectedCount->setText(
            QString("%1:%2").arg("Connected").arg(listKind == DEVLIST_CONNECTED ? m_connectedList->rowCount() : 0));
    update();
    m_scanning = 0;
    m_busy = 0;
}

QString CDlgDevMng::CountText(int listKind) const
{
    return listKind == DEVLIST_SCANNED ? m_scannedCount->text() : m_connectedCount->text();
}

void CDlgDevMng::OnScan()
{
    if (m_scanning) {
        MsgBox(0, "%s", kScanning);
        return;
    }
    m_scanning = 1;
    m_busy = 1;
    m_scannedList->Clear();
    m_worker.m_context = this;
    m_worker.m_handler = &CDlgDevMng::ScanWorker;
    if ((!m_worker.IsRunning() && m_worker.Start() != 1) || !m_worker.Post(TMSG_SITE_SCAN)) {
        PrintLog(LOG_ERROR, "Start the scan failed: %s", m_worker.GetLastErrorText().GetString());
        UpdateSiteCount(DEVLIST_SCANNED);
    }
}

int CDlgDevMng::ScanWorker(const MSG& msg, void* context)
{
    if (msg.message != TMSG_SITE_SCAN || !context) return 0;
    auto* self = static_cast<CDlgDevMng*>(context);
    CDevMng& manager = self->m_manager;
    if (manager.m_cfg.ScanUSB) {
        manager.ScanUsb();
        manager.QueryUsbSites();
    }
    if (manager.m_cfg.ScanNET) manager.ScanNet();
    ScanPoster poster(self);
    manager.ListScannedSites(&poster);
    QueuedCall(self, [self] {
        // A connected programmer that was lost and answered again has moved
        // back to the scanned list: the connected rows are those of now.
        self->m_connectedList->setRowCount(0);
        self->m_manager.ListConnectedSites(self->m_connectedList);
        self->UpdateSiteCount(DEVLIST_CONNECTED);
        self->CheckAllScanned();
        self->UpdateSiteCount(DEVLIST_SCANNED);
    });
    return 0;
}

void CDlgDevMng::CheckAllScanned()
{
    m_selectScanned->setChecked(true);
    m_scannedList->CheckAll(true);
}

void CDlgDevMng::OnConnect()
{
    m_busy = 1;
    const int rows = m_scannedList->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (!m_scannedList->IsChecked(r)) continue;
        const CString sn = m_scannedList->RowSN(r);
        const SiteRef site = m_manager.FindSite(DEVLIST_SCANNED, sn);
        if (!site) {
            MsgBox(0, "Can't find DevSN=%s at scanned queue", sn.GetString());
            m_busy = 0;
            return;
        }
        if (site->dwStatus != 0) {
            MsgBox(0, "DevSN=%s is not idle, Not select it please", sn.GetString());
            m_busy = 0;
            return;
        }
    }
    CString failed;
    std::vector<int> connected;
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        if (!m_scannedList->IsChecked(r)) continue;
        any = true;
        const CString sn = m_scannedList->RowSN(r);
        if (m_manager.Connect(m_connectedList, sn) != 0)
            failed += sn + "\n";
        else
            connected.push_back(r);
    }
    if (!any) {
        MsgBox(0, "%s", kNoSelection);
        m_busy = 0;
        return;
    }
    for (auto it = connected.rbegin(); it != connected.rend(); ++it) m_scannedList->removeRow(*it);
    const CString message =
        failed.IsEmpty() ? CString("All selected site had been connected")
                         : CString("Connected site:\n") + failed + "failed, others successfully";
    if (m_manager.GetSiteCount(DEVLIST_CONNECTED) > 1) m_manager.SortConnectedSites();
    UpdateSiteCount(DEVLIST_CONNECTED);
    UpdateSiteCount(DEVLIST_SCANNED);
    MsgBox(0, "%s", message.GetString());
    m_busy = 0;
}

void CDlgDevMng::OnDisconnect()
{
    m_busy = 1;
    bool any = false;
    for (int r = m_connectedList->rowCount() - 1; r >= 0; --r) {
        if (!m_connectedList->IsChecked(r)) continue;
        any = true;
        m_connectedList->RemoveSite(r, m_connectedList->RowSN(r));
    }
    if (!any) {
        MsgBox(0, "%s", kNoSelection);
    } else {
        m_manager.SortConnectedSites();
        UpdateSiteCount(DEVLIST_CONNECTED);
        UpdateSiteCount(DEVLIST_SCANNED);
    }
    m_busy = 0;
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
    if (m_busy) {
        ShowMessageBox(kBusy, "MultiPylon", MB_OK);
        return;
    }
    m_scannedList->Clear();
    QDialog::reject();
}
