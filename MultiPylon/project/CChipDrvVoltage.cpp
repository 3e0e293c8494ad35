#include "CChipDrvVoltage.h"

#include "CSerial.h"

CChipDrvVoltage::CChipDrvVoltage()
{
    InitPropertyMap();
}

void CChipDrvVoltage::InitPropertyMap()
{
    static const char* const kNames[kCount] = {"VCCR", "VCCE", "VCCP", "VIH",  "VOH",
                                               "VCCS", "VCCH", "VCCL", "VPP1", "VPP2"};
    m_names.clear();
    for (int i = 0; i < kCount; ++i) m_names[kNames[i]] = i;
}

void CChipDrvVoltage::Reset()
{
    // A value left from the previous project would otherwise travel into
    // the next project created with other properties.
    for (auto& e : m_entries) e = DrvEntry();
    m_present = 0;
}

int CChipDrvVoltage::Serial(CSerial& out) const
{
    out.Clear();
    out << kVersion;
    for (const auto& e : m_entries) e.Serial(out);
    return 1;
}

int CChipDrvVoltage::SerialIn(CSerial& in)
{
    uint32_t version = 0;
    in >> version;
    if (version != kVersion) return 0;
    // Read into a copy so a short payload leaves the record as it was.
    DrvEntry read[kCount];
    for (auto& e : read) e.SerialIn(in);
    for (int i = 0; i < kCount; ++i) m_entries[i] = read[i];
    m_present = 1;
    return 1;
}

int CChipDrvVoltage::SetProperty(const CString& name, const CString& value)
{
    CString key = name;
    key.MakeUpper();
    auto it = m_names.find(key);
    if (it == m_names.end()) {
        PrintLog(LOG_ERROR, "Property Name=%s Not Support, Please Check First", name.GetString());
        return -3;
    }
    uint32_t hundredths = 0;
    if (!ParseFixedDecimal(value.GetString(), 2, true, hundredths)) {
        PrintLog(LOG_ERROR, "Property Name=%s Value=%s Is Not A Valid Voltage, Please Check First",
                 name.GetString(), value.GetString());
        return -3;
    }
    m_entries[it->second].value = hundredths;
    return 0;
}
