// What the project hands the report model as it loads: the chip texts, the
// buffer checksum, the project file and its build information, and the
// event texts the project's log entries carry. The report model lives with
// the site operations; the program installs it on the project at start-up
// (CProjInfo::SetReportFeed). Without one, the project loads the same and
// its events carry empty report data.
#pragma once

#include "common/platform/CString.h"

class CLogMsg;
class CSysLog;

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
    // The LOADPROJECT data; its Config member joins the log's pending events.
    virtual CString GetLoadProjectJson(CSysLog& events, const CString& projectID) const = 0;
    virtual CString GetTaskDoneJson(const CString& projectID, const CString& sncID,
                                    const CString& finishFlag) const = 0;
    // Saves the finished task's report (the settings' ReportAutoSave,
    // ReportSaveAlone, ReportSaveFormat): 0 saved, -1 the report could not
    // be written, 1 saving is off, other values from the customer report
    // step. path receives the report file (empty when the report went into
    // the run log).
    virtual int AutoSaveReport(CString& path, const CString& projectTitle, int autoSave, int saveAlone,
                               int saveFormat) = 0;
};
