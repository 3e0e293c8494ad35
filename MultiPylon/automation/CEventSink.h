// Receives the scanner service's events and hands each to the owning window.
#pragma once

#include "CAppDlgBase.h"
#include "IScannerService.h"

// Forwards callbacks straight through on the thread that raised them, with no queue and no copy of
// the data buffers. The sink keeps a bare pointer to its owner, so the window must outlive it or
// the events must stop first. With a null owner the events are dropped.
class CEventSink : public IScannerEventSink {
public:
    explicit CEventSink(CAppDlgBase* owner) : m_owner(owner) {}

    void OnImageEvent(int16_t, int32_t size, int16_t, const uint8_t* data, const CString&) override
    {
        if (m_owner) m_owner->OnImage(data, size);
    }
    void OnVideoEvent(int16_t, int32_t size, const uint8_t* data, const CString&) override
    {
        if (m_owner) m_owner->OnVideo(data, size);
    }
    void ScanDataEvent(int16_t eventType, const CString& scanData) override
    {
        if (m_owner) m_owner->OnScanData(eventType, scanData);
    }
    void OnPNPEvents(int16_t eventType, const CString& text) override
    {
        if (m_owner) m_owner->OnPNP(eventType, text);
    }
    void ScanCmdResponseEvent(int16_t status, const CString& text) override
    {
        if (m_owner) m_owner->OnScanCmdResponse(status, text);
    }
    void ScanRMDEvent(int16_t eventType, const CString& text) override
    {
        if (m_owner) m_owner->OnScanRMD(eventType, text);
    }
    void OnIOEvent(int16_t type, uint8_t data) override
    {
        if (m_owner) m_owner->OnIO(type, data);
    }
    void OnScannerNotificationEvent(int16_t type, const CString& text) override
    {
        if (m_owner) m_owner->OnScannerNotification(type, text);
    }
    // The buffer and its size change places on the way to the window, as in the image and video
    // events. The unnamed first argument is not passed on, while format and scannerData are.
    void OnBinaryDataEvent(int16_t, int32_t size, int16_t format, const uint8_t* data,
                           const CString& scannerData) override
    {
        if (m_owner) m_owner->OnBinaryData(data, size, format, scannerData);
    }

private:
    CAppDlgBase* m_owner;   // not owned
};
