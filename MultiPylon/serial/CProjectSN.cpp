#include "CProjectSN.h"

#include "CSNClientMng.h"

CProjectSN::CProjectSN(CDevMng* manager) : m_host(manager), m_dataFile(m_host)
{
    // Without the library the project makes its identifiers itself.
    m_snowFlake.Load();
}

int CProjectSN::CreateSNCFile(const CString& path, const CString& chipName, const CChipSN& legacy)
{
    CMultiChipSN temporary;
    return temporary.CreateSNCFile(path, legacy, chipName);
}

int CProjectSN::PrepareWindowless()
{
    if (m_host.PrepareWindowless("") != 0) return -1;
    if (m_host.PreLoad() != 0) {
        m_host.PrintLog(2, "Preload SN module failed, Please Check!");
        return -1;
    }
    // Ready to give numbers: from beyond those on chips.
    m_host.GoOnBeyondNumbersOnChips();
    return 0;
}

bool CProjectSN::IsSNServerConnected() const { return CSNClientMng::GetInstance().IsConnected(); }

int CProjectSN::GenerateSNDataFile(const SNDataFileDesc& desc)
{
    if (!IsSNServerConnected()) return 0;
    return m_dataFile.CreateDestFile(desc);
}

bool CProjectSN::NextUniqueID(uint64_t& id)
{
    if (!m_snowFlake.IsLoaded()) return false;
    // Nothing says the library may be called from several threads at once.
    std::lock_guard<std::mutex> l(m_idLock);
    id = m_snowFlake.GetID();
    return true;
}
