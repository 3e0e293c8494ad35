/*
 * Carries the automatic link's calls to a PLC through m_plc, which does the exchange itself.
 * QuerySiteEn fills m_enables with module letters and masks, and the ready queries look there
 * first, so a module counts as not ready until a query has succeeded. m_lock guards that list and
 * is held through each exchange after Open; the two calls that report to the PLC also take m_plc's
 * operation lock, in that order.
 */
#include "CAutoPlcProtocal.h"

#include <mutex>

CAutoPlcProtocal::CAutoPlcProtocal(IPlcControl* control) : m_plc(control) {}

int CAutoPlcProtocal::Open(int mode, const void* settings)
{
    m_mode = mode;
    // A null record keeps the settings of the previous Open.
    if (settings) m_settings = *static_cast<const PlcSettings*>(settings);
    const int result = m_plc.Open(m_settings);
    m_plc.m_dumpEn = m_settings.dumpEn;
    if (result == 0) m_open = 1;
    return result;
}

int CAutoPlcProtocal::Close()
{
    // After an Open with another mode, Close changes nothing and still returns 0.
    if (m_mode == 1) {
        m_plc.Close();
        m_open = 0;
    }
    return 0;
}

int CAutoPlcProtocal::QuerySiteEn()
{
    std::lock_guard<CCriticalSection> l(m_lock);
    // Emptied before the query, so a failed one leaves every module disabled instead of keeping
    // old masks.
    m_enables.clear();
    uint8_t masks[32] = {};
    int count = 0;
    const int result = m_plc.QueryModuleEn(masks, &count);
    if (result == 0)
        for (int m = 0; m < count; ++m) m_enables.emplace_back(CString(char('A' + m)), int(masks[m]));
    return result;
}

int CAutoPlcProtocal::EnableOf(int module) const
{
    const CString name(char('A' + module));
    for (const auto& [letter, mask] : m_enables)
        if (letter == name) return mask;
    return 0;
}

int CAutoPlcProtocal::GetICReadySiteWithICStatus(int module, uint8_t* ready, uint8_t* chipStatus)
{
    std::lock_guard<CCriticalSection> l(m_lock);
    // A disabled module is answered here without asking the PLC, and chipStatus is then left
    // unwritten.
    if (module < 0 || EnableOf(module) == 0) {
        *ready = 0;
        return 0;
    }
    return m_plc.QueryModuleReady2(module, ready, chipStatus);
}

int CAutoPlcProtocal::GetICReadySite(int module, uint8_t* ready)
{
    std::lock_guard<CCriticalSection> l(m_lock);
    if (module < 0 || EnableOf(module) == 0) *ready = 0;
    return 0;
}

int CAutoPlcProtocal::SetDoneSite(int module, uint32_t passMask, uint32_t)
{
    std::lock_guard<CCriticalSection> l(m_lock);
    std::lock_guard<CCriticalSection> op(m_plc.OpLock());
    if (m_settings.dumpEn) PrintLog(1, "SetModuleReady");
    return m_plc.SetModuleReady(module, passMask) == 0 ? 0 : -1;
}

int CAutoPlcProtocal::TellDevReady(const CString&)
{
    std::lock_guard<CCriticalSection> l(m_lock);
    std::lock_guard<CCriticalSection> op(m_plc.OpLock());
    if (m_settings.dumpEn) PrintLog(1, "SetModuleInitReady");
    m_plc.SetModuleInitReady();
    return 0;
}

int CAutoPlcProtocal::GetSiteIdxByAlias(const CString& autoName)
{
    if (autoName.IsEmpty()) return -1;
    const char c = autoName.GetString()[0];
    // Only the first character counts: "C" and "C3" both give 2, a lower-case letter gives -1.
    if (c < 'A' || c > 'Z') return -1;
    return c - 65;
}

int CAutoPlcProtocal::GetAliasBySiteIdx(CString& autoName, int module)
{
    autoName = CString(char(65 + module));
    return 0;
}

std::vector<std::pair<CString, int>> CAutoPlcProtocal::Enables()
{
    std::lock_guard<CCriticalSection> l(m_lock);
    return m_enables;
}
