// The program's PLC communication control: it speaks the PLC's
// programming-port protocol (frames of PlcFrame) on a serial line itself.
// Port n is the line the port table names for COM<n> (as for every serial
// link of the program); the line runs 7 data bits, even parity, 1 stop bit
// at the baud rate given (9600 unless set). Open checks that the PLC answers
// (ENQ, ACK); block reads and writes of "D" registers are split into frames
// the PLC takes. Every failure has its own result code and log line. After
// a failed request the PLC may still answer it, late: before the next
// request the line is brought back to a known state with an enquiry whose
// ACK is the last thing the PLC sends, and whatever came before that ACK is
// logged and discarded, so a late answer is never taken for a later one.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/SerialPort.h"
#include "devlink/IPlcControl.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CActfxcpu1 : public IPlcControl {
public:
    CActfxcpu1();
    ~CActfxcpu1() override;
    CActfxcpu1(const CActfxcpu1&) = delete;
    CActfxcpu1& operator=(const CActfxcpu1&) = delete;

    void SetActPortNumber(long port) override;
    void SetActBaudRate(long baud) override;
    void SetActTimeOut(long timeoutMs) override;
    // Releases the line; 0.
    long Close() override;
    long Open() override;
    long ReadDeviceBlock(const CString& device, long count, long* values) override;
    long WriteDeviceBlock(const CString& device, long count, const long* values) override;

    long PortNumber() const { return m_portNumber; }
    long BaudRate() const { return m_baud; }
    long TimeOut() const { return m_timeout; }
    // The device path of the line last opened (or tried).
    std::string Device() const;
    bool IsOpen() const;

private:
    // Sends one request and waits for its answer: a read's data bytes
    // (expect of them) into data, or the ACK of a write. 0 or a code.
    long Exchange(const std::vector<uint8_t>& request, bool read, uint32_t expect, std::vector<uint8_t>* data,
                  const CString& what);
    // Brings the line back to a known state after a failed request: ENQ, and
    // every byte up to an ACK that the line stays quiet after is discarded
    // (logged). One time-out bounds it. 0, or the code with which the
    // request `what` is given up unsent (the line stays unsettled).
    long Settle(const CString& what);
    int TimeoutMs() const { return m_timeout > 0 ? int(m_timeout) : 10000; }

    mutable std::mutex m_mx;
    CSerialPort m_line;
    CLogMsg m_log;
    std::string m_device;
    long m_portNumber = 0;
    long m_baud = 9600;
    long m_timeout = 10000;
    // A request failed since the line was opened or last settled: its
    // answer may still come.
    bool m_unsettled = false;
};
