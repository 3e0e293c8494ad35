// The process-wide report model. This holds what the project side hands
// it (the loaded project's chip texts) and gives the basic report
// information; the statistics and report files join it with the site
// operations.
#pragma once

#include "CString.h"

#include <mutex>

class CReporter {
public:
    static CReporter& GetInstance();

    void ResetProject();
    void SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                            const CString& adapter);
    // The buffer checksum as the reports show it ("0x%08X" or "0x%016X")
    // and its type text.
    void SetProjectChecksum(const CString& checksum, const CString& type);
    CString GetChecksum() const;
    CString GetChecksumType() const;
    // JSON text of the basic report information.
    CString GetBasicInfoJson() const;

    CString GetManufacture() const;
    CString GetChipName() const;
    CString GetPackage() const;
    CString GetAdapter() const;

private:
    CReporter() = default;
    mutable std::mutex m_lock;
    CString m_manufacture;
    CString m_chipName;
    CString m_package;
    CString m_adapter;
    CString m_checksum;
    CString m_checksumType;
};
