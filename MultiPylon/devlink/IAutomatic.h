// An automation link (handler, PLC or automation application): what the
// device manager asks of it. The automation links implement it, one class
// per protocol.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CDevMng;

// The site-information callback a link may call for the sites' JSON:
// (context, out text) -> 0, or -1.
using SiteInfoJsonFn = int (*)(CDevMng* context, CString& json);

class IAutomatic {
public:
    virtual ~IAutomatic() = default;
    virtual int IsOpen() = 0;
    // Negative on failure.
    virtual int Close() = 0;
    virtual int SetTask(const CString& task) = 0;
    virtual int TellDevReady(const CString& text) = 0;
    virtual int QuerySiteEn() = 0;
    virtual int GetSiteIdxByAlias(const CString& alias) = 0;
    virtual int SetDoneSite(int index, uint32_t value1, uint32_t value2) = 0;
    virtual int RemoveReadyFlag(int index) = 0;
    // Stored before TellDevReady.
    void SetSiteInfoCallback(SiteInfoJsonFn fn, CDevMng* context)
    {
        m_siteInfoFn = fn;
        m_siteInfoContext = context;
    }

protected:
    SiteInfoJsonFn m_siteInfoFn = nullptr;
    CDevMng* m_siteInfoContext = nullptr;
};
