// An automation link (handler, PLC or automation application): what the
// device manager asks of it. The automation links implement it, one class
// per protocol; the device manager holds at most one.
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
    // mode 1: serial or PLC settings, mode 2: TCP settings; 0 = open.
    virtual int Open(int mode, const void* settings) = 0;
    virtual int Close() = 0;
    // 1 when open.
    virtual int IsOpen() = 0;
    virtual int Reserved(int, int) = 0;
    // 0 = query done; the outputs are the machine's answer.
    virtual int GetICReadySiteWithICStatus(int siteIndex, uint8_t* ready, uint8_t* chipStatus)
    {
        (void)siteIndex, (void)ready, (void)chipStatus;
        return 0;
    }
    virtual int GetICReadySite(int siteIndex, uint8_t* ready)
    {
        (void)siteIndex, (void)ready;
        return 0;
    }
    // Bit n-1 for every ready module n; the number ready, or negative.
    virtual int FillReadSite(uint32_t* mask, int words) = 0;
    virtual int RemoveReadyFlag(int siteIndex) = 0;
    // Negative when the name is unknown.
    virtual int GetSiteIdxByAlias(const CString& autoName) = 0;
    virtual int GetAliasBySiteIdx(CString& autoName, int siteIndex) = 0;
    virtual int SetDoneSite(int siteIndex, uint32_t passMask, uint32_t activeMask) = 0;
    virtual int PostMsgToAutomatic(int siteIndex, int length, const uint8_t* bytes) = 0;
    // Asks which modules and sockets are in use and applies the answer.
    virtual int QuerySiteEn() = 0;
    virtual int TellDevReady(const CString& text) = 0;
    virtual int GetAutoName(int ignored, CString& name) = 0;
    // Reads the protocol version into m_version.
    virtual int GetProtocalVersion() = 0;
    virtual int SetTask(const CString& task) = 0;

    // Stored before TellDevReady.
    void SetSiteInfoCallback(SiteInfoJsonFn fn, CDevMng* context)
    {
        m_siteInfoFn = fn;
        m_siteInfoContext = context;
    }
    // major > 1, or major 1 and minor > 0.
    bool VersionAbove10() const { return m_version[1] > 1 || (m_version[1] == 1 && m_version[0] > 0); }

    CString m_name;                      // the protocol the link was created for
    SiteInfoJsonFn m_siteInfoFn = nullptr;
    CDevMng* m_siteInfoContext = nullptr;
    uint8_t m_version[2] = {0, 1};       // minor, major
};
