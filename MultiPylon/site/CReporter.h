// The process-wide report model. It holds the project information that heads
// every report and, per site, the production statistics of the loaded
// project: pass and fail counts of the site, per socket and per adapter,
// failure counts per programmer error code, the site's bottom board and the
// adapters' insertion counters.
//
// The project feeds the information as it loads (through its report port);
// the sites add themselves after each download; the programmer link counts
// every command's per-socket results through its report port (ISiteReport)
// while the command runs; the site panels read a site's counts to check
// their own statistics.
//
// Locks. The report lock guards the site map and every site record; each
// operation that reads or changes them holds it for its whole run, and no
// holder starts an exchange with a programmer (UpdateSite runs inside a
// link's command exchange). The project information has a lock of its own.
#pragma once

#include "common/platform/CString.h"
#include "common/platform/TimeUtil.h"
#include "devlink/ISiteReport.h"
#include "project/IReportFeed.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct SITEINFO;
class CLogMsg;
class CDevMng;
class CHtmlLogWriter;
class CProjInfo;
class CSysLog;
class IReportlog;
class CStyledJsonWriter;

// The bottom board a site reported at its last job start.
struct BottomBoardInfo {
    int32_t state = -1;             // as the programmer link reports it
    char name[16] = {};             // zero-terminated board model name
    uint64_t serial = UINT64_MAX;   // all bits set: no bottom board
};

// One adapter's results in one socket.
struct AdapterStat {
    uint32_t pass = 0;
    uint32_t fail = 0;
    uint64_t serial = 0;                      // never all bits set
    std::map<uint32_t, uint32_t> failures;    // result code -> count, ascending
    uint32_t limitCounter = 0;                // as last reported
    uint32_t currentCounter = 0;
    uint32_t failCounter = 0;
};

// The statistics of one site since it was added.
struct SiteReport {
    CString sn;
    CString alias;
    int32_t sockets = 0;                      // 1 to 8, from the site record when added
    uint32_t pass = 0;
    uint32_t fail = 0;
    BottomBoardInfo bottomBoard;
    // Per socket, one entry per adapter serial seen there, in order of first appearance.
    std::vector<AdapterStat> adapters[8];
};

// The project information that heads every report, in the order the HTML
// and text reports list it.
struct ReportProjectInfo {
    CString projectName;       // full path of the loaded project file
    CString buildVersion;
    CString buildTime;
    CString timeWhenLoad;      // "%d/%02d/%02d %02d:%02d:%02d"
    CString currentTime;       // when a basic-information section was last made
    CString buildOn;
    CString chipName;
    CString package;
    CString adapter;
    CString checksum;          // "0x%08X" or "0x%016X"
    CString checksumType;
    CString description;
    CString author;
    CString funcMode;          // "%s Operation"
    CString execPC;            // this computer's host name
    CString commandSequence;   // step names joined with " --> "
};

class CReporter : public IReportFeed, public ISiteReport {
public:
    static CReporter& GetInstance();

    // ---- Project information
    // Clear, then every project-information field empty. (The report feed
    // returns nothing; the model's own result would be 0.)
    void ResetProject() override;
    void SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                            const CString& adapter) override;
    void SetProjectChecksum(const CString& checksum, const CString& type) override;
    // Project name (the file's full path), the load time (now) and this computer.
    void SetProjectLoadInfo(const CString& projectPath) override;
    // Build version, build time, author, description, build on, and the
    // model's logger (the project's).
    void SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                             const CString& description, const CString& buildOn, CLogMsg* log) override;
    // The JSON documents (keys sorted, styled): the flat basic information
    // with FileImport; BasicInformation, Config (the log's pending events),
    // FileImport, ProjectID and SKT1Pos; ProjectID, SNCID, FinishFlag and
    // OverallStatistics with the sites.
    CString GetBasicInfoJson() const override;
    CString GetLoadProjectJson(CSysLog& events, const CString& projectID) const override;
    CString GetTaskDoneJson(const CString& projectID, const CString& sncID, const CString& finishFlag) const override;
    // The report document: BasicInformation, FileImport, OverallStatistics
    // with the sites, ReportTime and SktCounter. 0.
    int GetReportJson(std::string& out) const;

    // ---- HTML report (the report template's page, fragments appended in front of its footer)
    // The report-file framing: header, basic information, imported files,
    // overall statistics, site statistics, adapters, closing. 0.
    int WriteHtmlReport(CHtmlLogWriter& writer);
    // The same sections as a collapsed section of the run log. 0.
    int WriteHtmlLogSection(CHtmlLogWriter& writer);
    // A report file of its own from data/ReportTemplet.html; 0, or -1 when
    // the file cannot be created.
    int SaveHtmlReport(const CString& path);

    // ---- Text reports, one line per sink call
    int WriteTextReport(IReportlog& sink);
    int WriteRunStatus(IReportlog& sink, bool detail);

    // ---- End of a task
    // Writes the report of the finished task (see ReturnCodes.h, report):
    // to log/Report/<title>_Report[<time>].html, or as a section of the run
    // log when saveAlone is 0; with saveFormat 1 also the .json beside it,
    // handed to the customer plug-in ReportLib/ReportConfig.json names.
    // path receives the HTML report's path (empty for the run log).
    int AutoSaveReport(CString& path, const CString& projectTitle, int autoSave, int saveAlone,
                       int saveFormat) override;

    // ---- What the writers read besides the model
    // The loaded project's imported-files record.
    void AttachProject(const CProjInfo* project);
    // The connected sites the counter refresh asks, the settings it reads,
    // and the logger of the report save's lines.
    void AttachDevices(CDevMng* manager);
    // The time the writers stamp their reports and file names with; an
    // empty clock is the local time.
    using Clock = std::function<SYSTEMTIME()>;
    void SetClock(Clock clock);
    SYSTEMTIME Now() const;
    // What the operation window sets when it shows an operation.
    void SetFuncMode(const CString& funcMode, const CString& commandSequence);
    // The writers stamp the basic-information section with this.
    void SetCurrentTime(const CString& time);
    ReportProjectInfo GetProjectInfo() const;
    // All sixteen fields at once (a tool or a test that fills the heading).
    void SetProjectInfo(const ReportProjectInfo& info);
    CString GetProjectName() const;
    CString GetBuildVersion() const;
    CString GetManufacture() const;
    CString GetChipName() const;
    CString GetPackage() const;
    CString GetAdapter() const;
    CString GetChecksum() const;
    CString GetChecksumType() const;
    // An FTP path without its "user:password@" (other paths as they are).
    static CString WithoutLogin(const CString& path);
    // Sink of the model's own lines; none: the model logs nothing.
    void SetLogger(CLogMsg* log);

    // ---- Site statistics (under the report lock)
    // Adds a record for a site not yet in the map: {serial, alias, socket
    // count, no counts, no bottom board, no adapters}. A site already in the
    // map keeps its record as it is (its first alias and socket count). 0,
    // or -13 when the record cannot be made.
    int AddSite(const SITEINFO* site);
    // Copies the board when the site has a record and the board's serial
    // differs from the recorded one.
    void UpdateBottomBoard(const CString& siteSN, const BottomBoardInfo& board);
    // The bottom board as a site record carries it; without a fitted board
    // (state other than 1) the serial has all bits set.
    static BottomBoardInfo BottomBoardOf(const SITEINFO& site);
    // One result per socket: 0x4000 a pass, a code with 0x2000 set a failure
    // under that code, 0 not used, anything else logged as unsupported; a
    // socket whose adapter serial has all bits set is not counted. 0, or -3
    // when the site has no record.
    int UpdateSite(const CString& siteSN, const uint32_t* codes, const AdapterRecord* adapters, int count) override;
    // 0 with the site's pass and fail counts, or -3 when it has no record.
    int GetSiteCounters(const CString& siteSN, uint32_t& pass, uint32_t& fail) const;
    // Every site record gone; function mode and command sequence emptied. 0.
    int Clear();
    // Pass and fail summed over a socket's adapters; for writers that hold
    // the report lock (inside VisitSites). 0.
    static int GetSocketTotals(const SiteReport& site, int socket, uint32_t& pass, uint32_t& fail);
    // pass * 100 / (pass + fail) in single precision; 0 without results.
    static float Yield(uint32_t pass, uint32_t fail);
    // The writers walk the sites in serial-number order under the report lock.
    void VisitSites(const std::function<void(const SiteReport&)>& visit) const;
    // A copy of one site's record; false when it has none.
    bool GetSite(const CString& siteSN, SiteReport& out) const;
    bool FindSite(const CString& sn, CString* alias = nullptr) const;
    size_t SiteCount() const;

private:
    CReporter() = default;
    ~CReporter() override;
    void Log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

    mutable std::mutex m_infoLock;
    ReportProjectInfo m_info;
    CString m_manufacture;
    CLogMsg* m_log = nullptr;   // under m_infoLock

    // Stamps the current-time field and returns the information.
    ReportProjectInfo StampCurrentTime();
    void AppendSections(std::string& out);
    void AppendFileImports(std::string& out) const;
    // The parts of the JSON documents: the project information object, the
    // imported files (null without them), one counter object per site (null
    // without sites).
    void WriteBasicInformation(CStyledJsonWriter& w) const;
    void WriteFileImport(CStyledJsonWriter& w) const;
    void WriteSktCounter(CStyledJsonWriter& w) const;
    // Pass, Fail, Total and YieldRate of all sites and one object per site
    // in SiteStatistics (the member exists with at least one site). With
    // [SysLog] CntInfoEn 1 every site that is still connected is asked for
    // its bottom board and adapter counters first (before the report lock
    // is taken: a link's exchange may wait for a command that is counting
    // into the model), and its sockets carry the live counters.
    void WriteOverallStatistics(CStyledJsonWriter& w) const;
    void SaveLog(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

    mutable std::mutex m_reportLock;
    std::map<CString, SiteReport> m_reportMap;

    mutable std::mutex m_sourceLock;
    const CProjInfo* m_project = nullptr;   // under m_sourceLock
    CDevMng* m_devices = nullptr;
    Clock m_clock;
    // The sizes of the last HTML report and JSON document: the next one is
    // built in a text reserved that large, so that it is not copied as it
    // grows (a report of many sites is megabytes).
    mutable std::atomic<size_t> m_htmlSizeHint{0};
    mutable std::atomic<size_t> m_jsonSizeHint{0};
};
