// What a window that takes barcodes from the scanner service implements:
// one call per service event. Events arrive on the service's own thread; a
// window posts them to itself.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CAppDlgBase {
public:
    virtual ~CAppDlgBase() = default;
    virtual void OnScanData(int16_t eventType, const CString& scanXml) = 0;
    virtual void OnImage(const uint8_t* data, int32_t size) = 0;
    virtual void OnBinaryData(const uint8_t* data, int32_t size, int16_t format, const CString& scannerData) = 0;
    virtual void OnVideo(const uint8_t* data, int32_t size) = 0;
    virtual void OnScanCmdResponse(int16_t status, const CString& responseXml) = 0;
    virtual void OnPNP(int16_t eventType, const CString& pnpXml) = 0;
    virtual void OnScanRMD(int16_t eventType, const CString& rmdXml) = 0;
    virtual void OnScannerNotification(int16_t type, const CString& scannerXml) = 0;
    virtual void OnIO(int16_t type, uint8_t data) = 0;
};
