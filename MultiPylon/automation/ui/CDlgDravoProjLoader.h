// "Dravo Project Loader": a 22-character barcode (characters 7 to 11 select
// the project) or a machine code, looked up in the Dravo workbooks of
// MultiCfg.ini. A barcode scanner fills the focused field and presses OK; the
// dialog also works by keyboard alone.
#pragma once

#include "CDlgMesLoaderBase.h"

#include "automation/CAppDlgBase.h"
#include "automation/CScannerApp.h"

#include <mutex>
#include <vector>

class CDlgDravoProjLoader : public CDlgMesLoaderBase, public CAppDlgBase {
    Q_OBJECT
public:
    static constexpr const char* kNoScanner = "找不到扫描枪，请确认扫描枪是否连接！";
    static constexpr const char* kScannerFailed = "查找扫描枪失败，请确认扫描枪驱动是否成功安装！";

    // factory: the scanner service (the serial-line service unless given).
    CDlgDravoProjLoader(const CMultiCfg& cfg, CMESBase& record, QWidget* parent = nullptr,
                        ScannerServiceFactory factory = ScannerServiceFactory());

    // Events come on the service's thread; the dialog handles them on its own.
    void OnScanData(int16_t eventType, const CString& scanXml) override;
    void OnImage(const uint8_t*, int32_t) override {}
    void OnBinaryData(const uint8_t*, int32_t, int16_t, const CString&) override {}
    void OnVideo(const uint8_t*, int32_t) override {}
    void OnScanCmdResponse(int16_t, const CString&) override {}
    void OnPNP(int16_t, const CString&) override {}
    void OnScanRMD(int16_t, const CString&) override {}
    void OnScannerNotification(int16_t, const CString&) override {}
    void OnIO(int16_t, uint8_t) override {}

    // The scan on the dialog's thread: the label into the focused field,
    // then OK.
    void TakeScan(const CString& scanXml);
    // The "datalabel" element's hex list as text.
    static CString ScannedLabel(const CString& scanXml);

protected:
    bool event(QEvent* e) override;

private:
    void OnInitDialog();

    CScannerApp m_scanner;
    // Scans from the service's thread wait here for the dialog's thread,
    // which a posted message wakes.
    std::mutex m_scanLock;
    std::vector<CString> m_scans;
};
