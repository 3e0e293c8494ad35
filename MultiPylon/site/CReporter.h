// The process-wide report model. The project feeds it through its report
// port as it loads (chip texts, checksum, project file, build information);
// the sites add themselves after each download.
#pragma once

#include "common/platform/CString.h"
#include "project/IReportFeed.h"

#include <cstdint>
#include <map>
#include <mutex>

struct SITEINFO;

class CReporter : public IReportFeed {
public:
    static CReporter& GetInstance();

    void ResetProject() override;
    void SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                            const CString& adapter) override;
    // The buffer checksum as the reports show it ("0x%08X" or "0x%016X")
    // and its type text.
    void SetProjectChecksum(const CString& checksum, const CString& type) override;
    CString GetChecksum() const;
    CString GetChecksumType() const;
    // The loaded project's file: its name, the load time and this computer.
    void SetProjectLoadInfo(const CString& projectPath) override;
    // The five project information texts and the project's logger.
    void SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                             const CString& description, const CString& buildOn, class CLogMsg* log) override;
    // JSON text of the basic report information.
    CString GetBasicInfoJson() const override;
    // The LOADPROJECT event data and the TASKDONE event data.
    CString GetLoadProjectJson(const CString& projectID) const override;
    CString GetTaskDoneJson(const CString& projectID, const CString& sncID, const CString& finishFlag) const override;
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
