/*
 * Passes register blocks to the PLC control one call at a time under m_regLock, and sets up the
 * line when opening it. m_open records that an Open succeeded; reads and writes do not ask it,
 * only whether there is a control.
 */
#include "CUartPLC.h"

#include "devlink/IPlcControl.h"

#include <mutex>

namespace {
CString DeviceName(int reg)
{
    CString name;
    name.Format("D%d", reg);
    return name;
}
} // namespace

int CUartPLC::Open(const PlcSettings& settings)
{
    m_settings = settings;
    m_port = settings.port;
    if (!m_control) {
        PrintLog(2, "Open uart failed");
        return -1;
    }
    long result;
    {
        // Covers the settings and the reopening together, so no register access meets a control
        // that is only half set up.
        std::lock_guard<CCriticalSection> l(m_regLock);
        m_control->SetActPortNumber(settings.port);
        m_control->SetActBaudRate(settings.baud);
        m_control->SetActTimeOut(settings.timeout);
        (void)m_control->Close();
        result = m_control->Open();
    }
    if (result != 0) {
        PrintLog(2, "Open uart failed");
        return int(result);
    }
    PrintLog(1, "Open uart successful");
    m_open = 1;
    return 0;
}

int CUartPLC::Close()
{
    m_open = 0;
    return 0;
}

long CUartPLC::ReadRegisters(int first, long count, long* values)
{
    // Subclasses may already hold this lock to join several calls into one step.
    std::lock_guard<CCriticalSection> l(m_regLock);
    if (!m_control) return -1;
    return m_control->ReadDeviceBlock(DeviceName(first), count, values);
}

long CUartPLC::WriteRegisters(int first, long count, const long* values)
{
    std::lock_guard<CCriticalSection> l(m_regLock);
    if (!m_control) return -1;
    return m_control->WriteDeviceBlock(DeviceName(first), count, values);
}
