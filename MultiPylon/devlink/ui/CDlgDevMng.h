// "Site Manager": the operator's view of the device manager. Scan runs the
// configured scans on the dialog's worker and lists what answered; Connect
// and Disconnect act on the ticked rows, on the same worker, since each
// waits for the programmers; a double click shows a row's site information.
// Closing releases the scanned sites and keeps the connected ones.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "common/platform/WinMsg.h"
#include "ui/CDialog.h"

#include <functional>
#include <memory>
#include <vector>

class CDevList;
class CDevMng;
class QCheckBox;
class QLabel;
class QPushButton;

// Thread messages of the dialog's worker.
constexpr UINT TMSG_SITE_SCAN = 0x510;
constexpr UINT TMSG_SITE_CONNECT = 0x550;     // lParam: the serial numbers, freed by the worker
constexpr UINT TMSG_SITE_DISCONNECT = 0x551;  // the same

// Takes over a worker that is still busy when its window goes: end (run on
// a thread of the taker) waits for the worker, keep is let go after it. The
// application's job reaper does it.
using WorkerRetire = std::function<void(std::shared_ptr<void> keep, std::function<void()> end)>;

class CDlgDevMng : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    static constexpr const char* kScanning = "It's scanning, Please wait and try again later";
    static constexpr const char* kNoSelection = "Please select one site first";
    static constexpr const char* kBusy = "Job is doing, Can't Exit at this moment, Please try again later";

    explicit CDlgDevMng(CDevMng& manager, QWidget* parent = nullptr);
    // Never waits for a worker that still waits for a programmer: that one
    // goes to the retire hook and ends there, its results dropped. Without
    // a hook the dialog waits for it.
    ~CDlgDevMng() override;
    void SetWorkerRetire(WorkerRetire retire) { m_retire = std::move(retire); }

    // Each returns at once; the lists and the counts follow when the worker
    // answers. Scan, Connect and Disconnect stay disabled while one runs.
    void OnScan();
    void OnConnect();
    void OnDisconnect();
    void OnSelectAllScanned();
    void OnSelectAllConnected();
    // Refused while a scan, connect or disconnect runs; otherwise the
    // scanned sites are released and the dialog closes.
    void reject() override;

    // Count text of the list kind (1 scanned, else connected); clears the
    // scanning and busy flags.
    void UpdateSiteCount(int listKind);
    bool IsScanning() const { return m_scanning != 0; }
    bool IsBusy() const { return m_busy != 0; }

    CDevList* ScannedList() const { return m_scannedList; }
    CDevList* ConnectedList() const { return m_connectedList; }
    QString CountText(int listKind) const;
    QCheckBox* SelectAllScanned() const { return m_selectScanned; }
    QCheckBox* SelectAllConnected() const { return m_selectConnected; }

private:
    class ScanPoster;
    struct Work;
    // The worker's handler: 0x510 runs one scan, 0x550 connects and 0x551
    // releases the sites of the serial numbers it carries; 0 keeps the
    // worker for the next one.
    static int Worker(const MSG& msg, void* context);
    static void Scan(const std::shared_ptr<Work>& work);
    static void Connect(const std::shared_ptr<Work>& work, const std::vector<CString>& sns);
    static void Disconnect(const std::shared_ptr<Work>& work, const std::vector<CString>& sns);
    // Hands the serial numbers to the worker; false (and nothing busy) when
    // it could not start.
    bool PostWork(UINT message, std::vector<CString>* sns);
    // What the worker found, back on the GUI thread.
    void ScanDone();
    void ConnectDone(const std::vector<CString>& connected, const CString& failed);
    void DisconnectDone(const std::vector<CString>& released);
    void RemoveRows(CDevList* list, const std::vector<CString>& sns);
    // The busy flag, and the buttons that would start another operation.
    void SetBusy(int busy);
    void CheckAllScanned();

    CDevMng& m_manager;
    int m_scanning = 0;  // GUI thread only
    int m_busy = 0;      // GUI thread only
    CDevList* m_scannedList;
    CDevList* m_connectedList;
    QLabel* m_scannedCount;
    QLabel* m_connectedCount;
    QCheckBox* m_selectScanned;
    QCheckBox* m_selectConnected;
    std::vector<QPushButton*> m_workButtons;
    WorkerRetire m_retire;
    // Shared with the worker, which may outlive the dialog.
    std::shared_ptr<Work> m_work;
    int m_lostListener = 0;   // the device manager's listener of lost sites
};
