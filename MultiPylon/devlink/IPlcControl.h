// The PLC communication control: the outside component that reads and
// writes a PLC's data registers over a serial port. The shell hosts one and
// places its pointer in the device manager; the PLC link drives it. Devices
// are named as the PLC names them ("D800"); each value carries one 16-bit
// register in its low bits.
#pragma once

#include "common/platform/CString.h"

class IPlcControl {
public:
    virtual ~IPlcControl() = default;
    // Line settings, set before Open.
    virtual void SetActPortNumber(long port) = 0;
    virtual void SetActBaudRate(long baud) = 0;
    virtual void SetActTimeOut(long timeoutMs) = 0;
    // Ends a connection the control may still hold; called before Open.
    virtual long Close() = 0;
    // Opens the connection: 0, or the control's error code.
    virtual long Open() = 0;
    // count registers from the named one into values (count entries): 0, or
    // the control's error code.
    virtual long ReadDeviceBlock(const CString& device, long count, long* values) = 0;
    // count registers from the named one from values: 0, or the error code.
    virtual long WriteDeviceBlock(const CString& device, long count, const long* values) = 0;
};
