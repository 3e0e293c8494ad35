/*
 * Carries out handler operations as exchanges on the serial bus, holding m_opLock during module
 * queries and commands; the same lock guards the enable table and the ready flag. The working
 * order is Open, QuerySiteEn to fill the table, then TellDevReady to raise the flag; until then
 * ready queries report nothing ready without touching the bus. Open, a version query and a new
 * enable query each drop the flag, so TellDevReady has to follow them again.
 */
#include "CAutoHandlerLink.h"

#include "devlink/CDevMng.h"

#include <mutex>

CAutoHandlerLink::CAutoHandlerLink(CDevMng* manager, int dumpEn, int negotiate)
    : m_manager(manager), m_dumpEn(dumpEn), m_negotiate(negotiate)
{
    // Index 1 is the major number and index 0 the minor, as the version log line prints them, so
    // this is 1.0.
    m_version[0] = 0;
    m_version[1] = 1;
}

CAutoHandlerLink::~CAutoHandlerLink() { m_bus.Close(); }

// Modes other than 1 give -1 before the bus is touched, though mode and settings are already
// stored. A failed version query does not change the result of Open.
int CAutoHandlerLink::Open(int mode, const void* settings)
{
    {
        std::lock_guard<CCriticalSection> l(m_opLock);
        m_readyTold = 0;
    }
    m_open = 0;
    m_mode = mode;
    if (settings) m_settings = *static_cast<const UartSettings*>(settings);
    if (mode != 1) return -1;
    // The reader reads the dump switch: set before it starts.
    m_bus.m_dumpEn = m_dumpEn;
    int result = m_bus.Open(m_settings.port);
    if (result == 0) {
        result = m_bus.ApplySettings(m_settings);
        // Set only when the port opened and also took the line settings.
        m_open = result == 0;
    }
    if (result != 0) return result;
    if (m_negotiate) {
        PrintLog(1, "Negotiate the Protocal Version");
        GetProtocalVersion();
    } else {
        PrintLog(1, "Use HandlerLink Version:1.0");
        m_version[1] = 1;
        m_version[0] = 0;
    }
    return result;
}

int CAutoHandlerLink::Close()
{
    if (m_mode == 1) {
        m_bus.Close();
        m_open = 0;
    }
    return 0;
}

int CAutoHandlerLink::GetProtocalVersion()
{
    if (m_dumpEn) PrintLog(1, "GetProtocalVersion Start ");
    int result;
    {
        std::lock_guard<CCriticalSection> l(m_opLock);
        // The enables go too, so every site counts as disabled until QuerySiteEn has run again.
        m_enables.clear();
        m_readyTold = 0;
        // The query works on a copy, so a failed one leaves the known version as it was.
        uint8_t version[2] = {m_version[0], m_version[1]};
        result = m_bus.GetHandlerLinkVersion(version);
        if (result == 0) {
            m_version[0] = version[0];
            m_version[1] = version[1];
            PrintLog(0, "HandlerLink Version:V%d.%d", m_version[1], m_version[0]);
        }
    }
    if (m_dumpEn) PrintLog(1, "GetProtocalVersion End Ret=%d", result);
    return result;
}

int CAutoHandlerLink::QuerySiteEn()
{
    if (m_dumpEn) PrintLog(1, "QuerySiteEn Start ");
    int result;
    std::vector<std::pair<CString, int>> enables;
    {
        std::lock_guard<CCriticalSection> l(m_opLock);
        m_enables.clear();
        m_readyTold = 0;
        uint8_t buffer[32] = {0};
        // Goes in as the buffer's capacity and is read afterwards as the number of modules.
        int size = sizeof buffer;
        result = m_bus.QueryModuleEn(buffer, &size);
        if (result == 0) {
            for (int i = 0; i < size; ++i) {
                CString letter;
                // Entry 0 is 'A', entry 2 is 'C'. EnableOf relies on this order to find a site by
                // position.
                letter.Format("%c", 'A' + i);
                m_enables.emplace_back(letter, buffer[i]);
            }
            enables = m_enables;
        }
    }
    // The manager may scan and connect sites: not under the link's lock.
    if (result == 0 && !enables.empty() && m_manager) result = m_manager->ApplyAutoAdapterEnable(enables);
    if (m_dumpEn) PrintLog(1, "QuerySiteEn End Ret=%d", result);
    return result;
}

// The flag rises only when the handler took the command; a failure leaves it as it was.
int CAutoHandlerLink::TellDevReady(const CString&)
{
    if (m_dumpEn) PrintLog(1, "TellDevReady Start");
    int result;
    {
        std::lock_guard<CCriticalSection> l(m_opLock);
        result = m_bus.SetModuleInitReady();
        if (result == 0) m_readyTold = 1;
    }
    if (m_dumpEn) PrintLog(1, "TellDevReady End: Ret=%d", result);
    return result;
}

int CAutoHandlerLink::EnableOf(int siteIndex) const
{
    // Site 0x0A is entry 0 and site 12 is entry 2. A site outside the table gets 0, the same as a
    // disabled one.
    const int entry = siteIndex - 10;
    if (entry < 0 || size_t(entry) >= m_enables.size()) return 0;
    return m_enables[size_t(entry)].second;
}

int CAutoHandlerLink::GetICReadySite(int siteIndex, uint8_t* ready)
{
    std::lock_guard<CCriticalSection> l(m_opLock);
    if (!m_readyTold || EnableOf(siteIndex) == 0) {
        *ready = 0;
        // Success with *ready at 0, so a polling caller sees an idle site, not an error.
        return 0;
    }
    if (m_dumpEn) PrintLog(1, "GetICReadySite Start: SiteIdx=0x%02X", siteIndex);
    const int result = m_bus.QueryModuleReady(uint8_t(siteIndex), ready);
    if (m_dumpEn) PrintLog(1, "GetICReadySite End: SiteIdx=0x%02X,Ret=%d", siteIndex, result);
    return result;
}

int CAutoHandlerLink::GetICReadySiteWithICStatus(int siteIndex, uint8_t* ready, uint8_t* chipStatus)
{
    std::lock_guard<CCriticalSection> l(m_opLock);
    if (!m_readyTold || EnableOf(siteIndex) == 0) {
        *ready = 0;
        // Only *ready is written on this path; *chipStatus keeps the caller's value.
        return 0;
    }
    if (m_dumpEn) PrintLog(1, "GetICReadySite Start: SiteIdx=0x%02X", siteIndex);
    const int result = m_bus.QueryModuleReadyExt(uint8_t(siteIndex), ready, chipStatus);
    if (m_dumpEn) PrintLog(1, "GetICReadySite End: SiteIdx=0x%02X,Ret=%d", siteIndex, result);
    return result;
}

int CAutoHandlerLink::SetDoneSite(int siteIndex, uint32_t passMask, uint32_t)
{
    if (m_dumpEn) PrintLog(1, "SetDoneSite Start: SiteIdx=0x%02X", siteIndex);
    int result;
    {
        std::lock_guard<CCriticalSection> l(m_opLock);
        // One byte goes out, so bits above the eighth are dropped: 0x1FF is sent as 0xFF. Neither
        // the ready flag nor the enable is checked here.
        result = m_bus.SetModuleReady(uint8_t(siteIndex), uint8_t(passMask & 0xFF));
    }
    if (m_dumpEn) PrintLog(1, "SetDoneSite End: SiteIdx=0x%02X, Ret=%d", siteIndex, result);
    return result;
}

int CAutoHandlerLink::GetSiteIdxByAlias(const CString& autoName)
{
    if (autoName.IsEmpty()) return -1;
    const char c = autoName.GetString()[0];
    if (c < 'A' || c > 'Z') return -1;
    // 'A' is 65 and gives 10, 'Z' gives 35. Only the first character counts, and lower case is
    // refused above.
    return c - 55;
}

int CAutoHandlerLink::GetAliasBySiteIdx(CString& autoName, int siteIndex)
{
    autoName.Format("%c", char(siteIndex + 55));
    return 0;
}

std::vector<std::pair<CString, int>> CAutoHandlerLink::Enables()
{
    std::lock_guard<CCriticalSection> l(m_opLock);
    return m_enables;
}

int CAutoHandlerLink::IsReadyTold()
{
    std::lock_guard<CCriticalSection> l(m_opLock);
    return m_readyTold;
}
