// What the project hands the report model as it loads: the chip texts, the
// buffer checksum, the project file and its build information, and the
// event texts the project's log entries carry. The report model lives with
// the site operations; the program installs it on the project at start-up
// (CProjInfo::SetReportFeed). Without one, the project loads the same and
// its events carry empty report data.
#pragma once

#include "common/platform/CString.h"

class CLogMsg;

class IReportFeed {
public:
    virtual ~IReportFeed() = default;
    virtual void ResetProject() = 0;
    virtual void SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                                    const CString& adapter) = 0;
    virtual void SetProjectChecksum(const CString& checksum, const CString& type) = 0;
    virtual void SetProjectLoadInfo(const CString& projectPath) = 0;
    virtual void SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                                     const CString& description, const CString& buildOn, CLogMsg* log) = 0;
    virtual CString GetBasicInfoJson() const = 0;
    virtual CString GetLoadProjectJson(const CString& projectID) const = 0;
    virtual CString GetTaskDoneJson(const CString& projectID, const CString& sncID,
                                    const CString& finishFlag) const = 0;
};
