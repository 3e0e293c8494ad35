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
    // The buffer checksum as the reports show it ("0x%08X" or "0x%016X")
    // and its type text.
    void SetProjectChecksum(const CString& checksum, const CString& type);
    CString GetChecksum() const;
    CString GetChecksumType() const;
    // The loaded project's file: its name, the load time and this computer.
    void SetProjectLoadInfo(const CString& projectPath);
    // The five project information texts and the project's logger.
    void SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                             const CString& description, const CString& buildOn, class CLogMsg* log);
    // JSON text of the basic report information.
    CString GetBasicInfoJson() const;
    // The LOADPROJECT event data and the TASKDONE event data.
    CString GetLoadProjectJson(const CString& projectID) const;
    CString GetTaskDoneJson(const CString& projectID, const CString& sncID, const CString& finishFlag) const;
    CString GetProjectName() const;
    CString GetBuildVersion() const;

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
    CString m_checksum;
    CString m_checksumType;
    std::map<CString, SiteEntry> m_sites;
    CString m_projectName;
    CString m_projectPath;
    CString m_loadTime;
    CString m_hostName;
    CString m_build[5];
    class CLogMsg* m_projLog = nullptr;
};
