/*
 * Brings a site record to its defaults and guards the two things threads exchange as a whole, the
 * adapter table and the link. Each has its own lock, held just for the copy or swap, so callers
 * work on their own copy or reference afterwards.
 */
#include "SITEINFO.h"
#include "CDlgSiteBase.h"
#include "CPylonDev.h"

#include <cstring>

// Many fields have no initial value of their own and get their first one from Reset.
SITEINFO::SITEINFO() { Reset(); }

SITEINFO::~SITEINFO() = default;

void SITEINFO::ClearStatistics()
{
    std::memset(sktActive, 0, sizeof sktActive);
    std::memset(snIndex, 0, sizeof snIndex);
    sktCount = 0;
    SetCurOp(0);
    ClearSktResults();
    SetReportedFailures(0);
    std::memset(passCount, 0, sizeof passCount);
    std::memset(failCount, 0, sizeof failCount);
    for (int p = 0; p < kMaxSiteSockets; ++p) SetSktErrCode(p, 0);
    std::memset(opTime, 0, sizeof opTime);
    dwAdpEnMask = 0;
    CDlgSiteBase* panel = pDlg.load();
    // A panel may clear the test-loop settings itself. They are zeroed here when there is no panel
    // or it answers false.
    if (!panel || !panel->ClearTestLoop(*this)) std::memset(testLoop, 0, sizeof testLoop);
}

void SITEINFO::Reset()
{
    for (CString* s : {&strSN, &strAlias, &strType, &strEnterMode, &strFwVersion, &strFwDate, &strSvnVersion,
                       &strBootVersion, &strFlashSize, &strHwVersion, &strMAC, &strIP, &strNetMask, &strGateway,
                       &strDNS, &strPCIP, &strPCName, &strUsbLocation, &strUsbHwId, &strProjChecksum, &strProjPath,
                       &strProjFailure, &strSDStatus})
        s->Empty();
    SetStatus(0);
    dwLinkFlags = 0;
    dwScanPos = 0;
    dwDHCP = 0;
    std::memset(&settings, 0, sizeof settings);
    SetLink(nullptr);
    // Cleared before ClearStatistics, so no panel is asked there and the test-loop settings are
    // zeroed directly.
    pDlg = nullptr;
    ClearStatistics();
    // Has to follow ClearStatistics, which sets these bytes to 0: after a reset every socket is
    // active.
    std::memset(sktActive, 1, sizeof sktActive);
    dwProjDownloaded = 0;
    jobThread.Stop();
    customThread.Stop();
    dwGang16Mask = 0;
    iBottomBoard = -1;
    std::memset(szBottomName, 0, sizeof szBottomName);
    qwBottomUID = 0;
    dwAllUIDFlag = 0;
    AdapterTable none;
    // All bytes 0xFF mark a record without data, but the count is a real number and must go back
    // to 0.
    std::memset(&none, 0xFF, sizeof none);
    none.count = 0;
    SetAdapters(none);
    dwCounterRequest = 0;
    dwSDSize = 0;
    wNetPort = kPylonNetPort;
    dwFailSequence = 0;
    qwJobStart = 0;
}

AdapterTable SITEINFO::Adapters() const
{
    AdapterTable table;
    // Count and records are copied under one lock, so they belong together.
    std::lock_guard<std::mutex> l(m_adapterLock);
    table.count = dwAdpRecCount;
    std::memcpy(table.records, adapters, sizeof adapters);
    return table;
}

void SITEINFO::SetAdapters(const AdapterTable& table)
{
    std::lock_guard<std::mutex> l(m_adapterLock);
    dwAdpRecCount = table.count;
    std::memcpy(adapters, table.records, sizeof adapters);
}

void SITEINFO::SetAdapterSerials(const uint64_t (&serials)[kMaxSiteSockets])
{
    std::lock_guard<std::mutex> l(m_adapterLock);
    for (int i = 0; i < kMaxSiteSockets; ++i) adapters[i].serial = serials[i];
}

LinkRef SITEINFO::Link() const
{
    std::lock_guard<std::mutex> l(m_linkLock);
    return pDev;
}

void SITEINFO::SetLink(LinkRef link)
{
    // Declared outside the inner block so that it is destroyed after the lock is released. If
    // freeing the link led back to Link() under the lock, the non-recursive mutex would block.
    LinkRef old;
    {
        std::lock_guard<std::mutex> l(m_linkLock);
        old.swap(pDev);
        pDev = std::move(link);
    }
    // A link this record held last goes outside the lock.
}

bool SITEINFO::IsLinkLost() const
{
    const uint32_t status = Status();
    // A site that is not connected has no link to lose, so it reads false, as does a connected one
    // without a link.
    if (status != 2 && status != 3) return false;
    const LinkRef link = Link();
    return link && (link->IsDetached() || !link->IsConnected());
}

LinkRef SITEINFO::TakeLink()
{
    std::lock_guard<std::mutex> l(m_linkLock);
    LinkRef link;
    // The record is left with no link, and the caller's reference now decides how long it lives.
    link.swap(pDev);
    return link;
}
