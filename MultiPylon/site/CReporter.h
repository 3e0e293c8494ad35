// The process-wide report model. This holds what the project side hands
// it (the loaded project's chip texts) and gives the basic report
// information; the statistics and report files join it with the site
// operations.
#pragma once

#include "CString.h"

#include <cstdint>
#include <map>
#include <mutex>

struct SITEINFO;

class CReporter {
public:
    static CReporter& GetInstance();

    void ResetProject();
    void SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                            const CString& adapter);
    // JSON text of the basic report information.
    CString GetBasicInfoJson() const;

    CString GetManufacture() const;
    CString GetChipName() const;
    CString GetPackage() const;
    CString GetAdapter() const;

    // Adds the site to the report's site map, or refreshes its entry; called
    // after every successful project download and site initialisation.
    void AddSite(const SITEINFO* site);
    // Alias of a site in the map (by serial number); false when absent.
    bool FindSite(const CString& sn, CString* alias = nullptr) const;

private:
    struct SiteEntry {
        CString alias;
        CString type;
        uint32_t sockets = 0;
    };
    CReporter() = default;
    mutable std::mutex m_lock;
    CString m_manufacture;
    CString m_chipName;
    CString m_package;
    CString m_adapter;
    std::map<CString, SiteEntry> m_sites;
};
