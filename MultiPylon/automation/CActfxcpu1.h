// The program's own PLC communication control: it keeps the line settings
// it is given, but this platform carries no PLC protocol, so it never opens
// and every register exchange fails. A PLC control that speaks to a real
// PLC plugs in through IPlcControl in its place.
#pragma once

#include "devlink/IPlcControl.h"

class CActfxcpu1 : public IPlcControl {
public:
    void SetActPortNumber(long port) override { m_port = port; }
    void SetActBaudRate(long baud) override { m_baud = baud; }
    void SetActTimeOut(long timeoutMs) override { m_timeout = timeoutMs; }
    long Close() override { return 0; }
    long Open() override;
    long ReadDeviceBlock(const CString& device, long count, long* values) override;
    long WriteDeviceBlock(const CString& device, long count, const long* values) override;

    long PortNumber() const { return m_port; }
    long BaudRate() const { return m_baud; }
    long TimeOut() const { return m_timeout; }

private:
    long m_port = 0;
    long m_baud = 9600;
    long m_timeout = 10000;
};
