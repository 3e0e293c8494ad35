#include "CChipDrvTime.h"

#include "CSerial.h"

CChipDrvTime::CChipDrvTime()
{
    InitPropertyMap();
}

void CChipDrvTime::InitPropertyMap()
{
    static const char* const kNames[kCount] = {
        "ACCESSTIME",     "PROGRAMTIME",  "ERASETIME",      "PROTECTTIME",      "UNPROTECTTIME", "LOCKSECURETIME",
        "PROGRAMTIMEOUT", "ERASETIMEOUT", "PROTECTTIMEOUT", "UNPROTECTTIMEOUT", "UNLOCKTIMEOUT"};
    m_names.clear();
    for (int i = 0; i < kCount; ++i) m_names[kNames[i]] = kFirstId + i;
}

void CChipDrvTime::Reset()
{
    for (auto& e : m_entries) e = DrvEntry();
    m_present = 0;
}

int CChipDrvTime::Serial(CSerial& out) const
{
    out.Clear();
    out << kVersion;
    for (const auto& e : m_entries) e.Serial(out);
    return 1;
}

int CChipDrvTime::SerialIn(CSerial& in)
{
    uint32_t version = 0;
    in >> version;
    if (version != kVersion) return 0;
    DrvEntry read[kCount];
    for (auto& e : read) e.SerialIn(in);
    for (int i = 0; i < kCount; ++i) m_entries[i] = read[i];
    m_present = 1;
    return 1;
}

int CChipDrvTime::SetProperty(const CString& name, const CString& value)
{
    CString key = name;
    key.MakeUpper();
    auto it = m_names.find(key);
    if (it == m_names.end()) {
        PrintLog(LOG_ERROR, "Property Name=%s Not Support, Please Check First", name.GetString());
        return -3;
    }
    uint32_t number = 0;
    if (!ParseFixedDecimal(value.GetString(), 0, false, number)) {
        PrintLog(LOG_ERROR, "Property Name=%s Value=%s Is Not A Valid Time, Please Check First", name.GetString(),
                 value.GetString());
        return -3;
    }
    m_entries[it->second - kFirstId].value = number;
    return 0;
}
