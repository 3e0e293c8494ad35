/*
 * Keeps the checksum pairs together with the JSON text they were parsed from; a refused text
 * leaves m_json unchanged, and both outputs depend on m_valid.
 */
#include "CChecksumExtInfo.h"

int CChecksumExtInfo::Parse(const CString& json, CLogMsg* log)
{
    if (!ParseChecksumToShow(json, m_items, log)) return 0;
    m_json = json;
    return 1;
}

int CChecksumExtInfo::BuildJson(CString& out) const
{
    if (!m_valid) return 0;
    out = BuildChecksumExtendText(m_items);
    return 1;
}

int CChecksumExtInfo::AppendShowText(CString& text) const
{
    if (!m_valid) return 0;
    text += ChecksumShowText(m_items);
    return 1;
}

void CChecksumExtInfo::Reset()
{
    m_json.Empty();
    m_valid = 0;
    m_items.clear();
}
