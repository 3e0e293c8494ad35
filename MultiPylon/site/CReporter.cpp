#include "CReporter.h"

#include <json/json.h>

CReporter& CReporter::GetInstance()
{
    static CReporter instance;
    return instance;
}

void CReporter::ResetProject()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_manufacture.Empty();
    m_chipName.Empty();
    m_package.Empty();
    m_adapter.Empty();
    m_checksum.Empty();
    m_checksumType.Empty();
}

void CReporter::SetProjectChecksum(const CString& checksum, const CString& type)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_checksum = checksum;
    m_checksumType = type;
}

void CReporter::SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                                   const CString& adapter)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_manufacture = manufacture;
    m_chipName = chipName;
    m_package = package;
    m_adapter = adapter;
}

CString CReporter::GetBasicInfoJson() const
{
    Json::Value root(Json::objectValue);
    {
        std::lock_guard<std::mutex> l(m_lock);
        root["Manufacture"] = m_manufacture.str();
        root["ChipName"] = m_chipName.str();
        root["Package"] = m_package.str();
        root["Adapter"] = m_adapter.str();
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return CString(Json::writeString(w, root));
}

CString CReporter::GetManufacture() const { std::lock_guard<std::mutex> l(m_lock); return m_manufacture; }
CString CReporter::GetChipName() const { std::lock_guard<std::mutex> l(m_lock); return m_chipName; }
CString CReporter::GetPackage() const { std::lock_guard<std::mutex> l(m_lock); return m_package; }
CString CReporter::GetAdapter() const { std::lock_guard<std::mutex> l(m_lock); return m_adapter; }
CString CReporter::GetChecksum() const { std::lock_guard<std::mutex> l(m_lock); return m_checksum; }
CString CReporter::GetChecksumType() const { std::lock_guard<std::mutex> l(m_lock); return m_checksumType; }
