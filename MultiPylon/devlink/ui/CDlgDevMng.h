// "Site Manager": the operator's view of the device manager. Scan runs the
// configured scans on the dialog's worker and lists what answered; Connect
// and Disconnect act on the ticked rows; a double click shows a row's site
// information. Closing releases the scanned sites and keeps the connected
// ones.
#pragma once

#include "common/CLogMsg.h"
#include "common/CWorkThread.h"
#include "ui/CDialog.h"

class CDevList;
class CDevMng;
class QCheckBox;
class QLabel;
class QPushButton;

constexpr UINT TMSG_SITE_SCAN = 0x510;

class CDlgDevMng : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    static constexpr const char* kScanning = "It's scanning, Please wait and try again later";
    static constexpr const char* kNoSelection = "Please select one site first";
    static constexpr const char* kBusy = "Job is doing, Can't Exit at this moment, Please try again later";

    explicit CDlgDevMng(CDevMng& manager, QWidget* parent = nullptr);
    // Stops the scan worker before the lists go.
    ~CDlgDevMng() override;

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
    // The worker's handler: message 0x510 runs one scan; 0 keeps the worker
    // for the next one.
    static int ScanWorker(const MSG& msg, void* context);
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
    CWorkThread m_worker;
};
