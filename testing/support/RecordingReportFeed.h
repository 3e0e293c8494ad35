// A report feed that keeps what the project hands it, for tests of the
// project's side of the report port.
#pragma once

#include "project/IReportFeed.h"

#include <vector>

struct RecordingReportFeed : IReportFeed {
    CString manufacture, chipName, package, adapter;
    CString checksum, checksumType;
    CString loadPath;
    CString buildVersion;
    int resets = 0;
    // AutoSaveReport: the result to give and the path to hand back; the
    // titles it was called with.
    int saveResult = 0;
    CString savePath = "/report/x.html";
    std::vector<CString> savedTitles;
    CString basicInfoJson = "{\"Basic\":\"recorded\"}";

    void ResetProject() override { ++resets; }
    void SetProjectChipInfo(const CString& m, const CString& n, const CString& p, const CString& a) override
    {
        manufacture = m, chipName = n, package = p, adapter = a;
    }
    void SetProjectChecksum(const CString& c, const CString& t) override { checksum = c, checksumType = t; }
    void SetProjectLoadInfo(const CString& path) override { loadPath = path; }
    void SetProjectBuildInfo(const CString& version, const CString&, const CString&, const CString&, const CString&,
                             CLogMsg*) override
    {
        buildVersion = version;
    }
    CString GetBasicInfoJson() const override { return basicInfoJson; }
    CString GetLoadProjectJson(CSysLog&, const CString& id) const override { return "{\"ProjectID\":\"" + id + "\"}"; }
    CString GetTaskDoneJson(const CString& id, const CString&, const CString& flag) const override
    {
        return "{\"ProjectID\":\"" + id + "\",\"FinishFlag\":\"" + flag + "\"}";
    }
    int AutoSaveReport(CString& path, const CString& title, int, int, int) override
    {
        savedTitles.push_back(title);
        path = savePath;
        return saveResult;
    }
};
