// The barcode-scanner service: it lists the attached scanners as XML, runs
// commands and fires an event for every decoded barcode. Results are the
// service's (0 success). On Linux the service is CSerialScannerService;
// tests use a scripted one.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The events of the service, by their dispatch ids 1..9.
class IScannerEventSink {
public:
    virtual ~IScannerEventSink() = default;
    virtual void OnImageEvent(int16_t eventType, int32_t size, int16_t format, const uint8_t* data,
                              const CString& scannerData) = 0;
    virtual void OnVideoEvent(int16_t eventType, int32_t size, const uint8_t* data, const CString& scannerData) = 0;
    virtual void ScanDataEvent(int16_t eventType, const CString& scanData) = 0;
    virtual void OnPNPEvents(int16_t eventType, const CString& text) = 0;
    virtual void ScanCmdResponseEvent(int16_t status, const CString& text) = 0;
    virtual void ScanRMDEvent(int16_t eventType, const CString& text) = 0;
    virtual void OnIOEvent(int16_t type, uint8_t data) = 0;
    virtual void OnScannerNotificationEvent(int16_t type, const CString& text) = 0;
    virtual void OnBinaryDataEvent(int16_t eventType, int32_t size, int16_t format, const uint8_t* data,
                                   const CString& scannerData) = 0;
};

class IScannerService {
public:
    static constexpr int32_t kRegisterEvents = 1001;
    static constexpr int32_t kUnregisterEvents = 1002;

    virtual ~IScannerService() = default;
    // types: the scanner-type filter then zeros (8 entries); count of types used.
    virtual int Open(const int16_t types[8], int16_t count, int32_t* status) = 0;
    virtual int Close(int32_t* status) = 0;
    virtual int GetScanners(int16_t* count, std::vector<int16_t>& ids, CString& xml, int32_t* status) = 0;
    virtual int ExecCommand(int32_t opcode, const CString& inXml, CString& outXml, int32_t* status) = 0;
    // The event connection: a cookie (non-zero) or 0 when refused.
    virtual uint32_t Advise(IScannerEventSink* sink) = 0;
    virtual void Unadvise(uint32_t cookie) = 0;
};

// Makes the service object; none when it cannot be had.
using ScannerServiceFactory = std::function<std::unique_ptr<IScannerService>()>;
