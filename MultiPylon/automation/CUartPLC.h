// The PLC communication control on its serial port: applies the line
// settings, opens the control and reads and writes blocks of "D" data
// registers under one register lock. The control belongs to the shell's
// hidden host dialog; this class never deletes it.
#pragma once

#include "PlcSettings.h"
#include "common/CLogMsg.h"
#include "common/platform/Sync.h"

#include <atomic>
#include <cstdint>

class IPlcControl;

class CUartPLC : public CLogMsg {
public:
    explicit CUartPLC(IPlcControl* control) : m_control(control) {}
    CUartPLC(const CUartPLC&) = delete;
    CUartPLC& operator=(const CUartPLC&) = delete;

    // Port, baud rate and timeout to the control, then the control's Close
    // and Open: 0, or the control's open result ("Open uart failed");
    // without a control -1.
    int Open(const PlcSettings& settings);
    // Forgets the open state; the control's connection stays as it is.
    int Close();
    int IsPortOpen() const { return m_open.load(); }

    int m_dumpEn = 0;

protected:
    // count registers from D<first>: the control's result (0 = read).
    long ReadRegisters(int first, long count, long* values);
    long WriteRegisters(int first, long count, const long* values);

    PlcSettings m_settings;
    int m_port = 0;
    std::atomic<uint8_t> m_open{0};
    IPlcControl* m_control;
    CCriticalSection m_regLock;
};
