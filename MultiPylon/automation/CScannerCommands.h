// Owns the scanner service object and the event connection, and sends the
// service's operations. Without a service object every operation gives 1.
#pragma once

#include "CEventSink.h"
#include "IScannerService.h"

#include <memory>

class CScannerCommands {
public:
    // Connects at once.
    CScannerCommands(CAppDlgBase* owner, const ScannerServiceFactory& factory);
    ~CScannerCommands();
    CScannerCommands(const CScannerCommands&) = delete;
    CScannerCommands& operator=(const CScannerCommands&) = delete;

    bool HasService() const { return bool(m_service); }
    int OpenService(const int16_t types[8]);
    int CloseService();
    int QueryScanners(CString& xml, int32_t* status);
    int RegisterEvents(const CString& events, int32_t* status);
    int UnregisterEvents(const CString& events, int32_t* status);

private:
    void Connect(const ScannerServiceFactory& factory);
    void Disconnect();

    uint32_t m_cookie = 0;
    std::unique_ptr<CEventSink> m_sink;
    std::unique_ptr<IScannerService> m_service;
    CAppDlgBase* m_owner;
};
