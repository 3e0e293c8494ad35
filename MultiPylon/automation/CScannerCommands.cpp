/*
 * Ties the lifetime of the scanner service to that of its event sink and passes operations on to
 * the service. The constructor makes the service, then the sink, then advises; Disconnect undoes
 * this in the opposite order.
 */
#include "CScannerCommands.h"

CScannerCommands::CScannerCommands(CAppDlgBase* owner, const ScannerServiceFactory& factory) : m_owner(owner)
{
    Connect(factory);
}

CScannerCommands::~CScannerCommands() { Disconnect(); }

void CScannerCommands::Connect(const ScannerServiceFactory& factory)
{
    if (factory) m_service = factory();
    if (!m_service) return;
    m_sink = std::make_unique<CEventSink>(m_owner);
    m_cookie = m_service->Advise(m_sink.get());
}

void CScannerCommands::Disconnect()
{
    if (!m_service) return;
    // The service was given a bare pointer to the sink, so it must be told to let go before the
    // sink is destroyed.
    if (m_cookie && m_sink) {
        m_service->Unadvise(m_cookie);
        m_cookie = 0;
    }
    m_sink.reset();
    m_service.reset();
}

int CScannerCommands::OpenService(const int16_t types[8])
{
    if (!m_service) return 1;
    int32_t status = 0;
    return m_service->Open(types, 1, &status);
}

int CScannerCommands::CloseService()
{
    if (!m_service) return 1;
    int32_t status = 0;
    return m_service->Close(&status);
}

int CScannerCommands::QueryScanners(CString& xml, int32_t* status)
{
    if (!m_service) return 1;
    int16_t count = 0;
    // Offers room for 255 IDs, but IDs and count are dropped here; callers get the list from the
    // XML alone.
    std::vector<int16_t> ids(255, 0);
    return m_service->GetScanners(&count, ids, xml, status);
}

int CScannerCommands::RegisterEvents(const CString& events, int32_t* status)
{
    if (!m_service) return 1;
    CString out;
    return m_service->ExecCommand(IScannerService::kRegisterEvents, events, out, status);
}

int CScannerCommands::UnregisterEvents(const CString& events, int32_t* status)
{
    if (!m_service) return 1;
    CString out;
    return m_service->ExecCommand(IScannerService::kUnregisterEvents, events, out, status);
}
