// The core of HostLink: the service (the program started in server mode
// through the connector control), the connected sites with their socket
// records, the loaded project, the results and texts handed to the MES
// program, its message callback, the settings and the log.
//
// Threads: exports run on the MES program's thread and call the control
// synchronously; callbacks arrive on the control's dispatch thread. Site
// records and the project-operation state are guarded by m_sitesLock; the
// reply-arrived flags, the service flag and the message handler are atomic
// words polled by the waiting thread. The message handler is always called
// with the sites lock released.
#pragma once

#include "CHandleMng.h"
#include "CHandlerLog.h"
#include "CHostLinkTcp.h"
#include "CMesLog.h"
#include "MesRecords.h"
#include "SitesAutoMap.h"

#include "common/CSerial.h"
#include "common/CWorkThread.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

class CDlgConnectorCtl;

extern "C" {
typedef void (*MesMsgHandler)(void* para, const char* name, const char* text);
}

// How production finds out that chips are in place, fixed at QJ_StartProject.
enum class TaskMode { Manual, Programmer, Automatic };

// What the production worker does when a stop is asked for, from the
// settings and the state of the sites (StopRule).
struct StopRuleInput {
    bool automatic = false;       // automatic mode
    int automaticEn = 0;
    int electricInsertionCheck = 0;
    bool handler = false;         // a handler plug-in drives the handler
    bool insertionRequested = false;
    std::string firstQueriedOnce;  // DevSN of an initialised site asked once, or empty
    bool insertionPending = false;  // a site's check asked and not done
    std::string busyAlias;          // alias of a busy site, or empty
};
enum class StopAction { End, Wait, GoOn, GoOnAfterSleep };
struct StopDecision {
    StopAction action = StopAction::GoOn;
    const char* endText = nullptr;   // the end line for End
};

class CMesInfc : public IHostLinkTcpSink {
public:
    static constexpr const char* kVersion = "V2.9-20210326";

    CMesInfc();
    ~CMesInfc();
    CMesInfc(const CMesInfc&) = delete;
    CMesInfc& operator=(const CMesInfc&) = delete;

    // ------------------------------------------------------------ service
    // The preamble of both start exports: the folder, the dialog link and
    // the message handler cleared.
    void PrepareStart(CDlgConnectorCtl* dlg, const std::string& folder);
    int MesStartService();
    int MesStartServiceNotConnect();
    int MesStopService();
    int MesCheckService();
    bool Started() const { return m_serviceStarted.load() != 0; }
    void SetMsgHandler(MesMsgHandler handler, void* para);
    const std::string& Folder() const { return m_folder; }
    // The port the control serves on: its default unless MP_HOSTLINK_PORT
    // names another (several services on one host, as in tests).
    static uint32_t ServicePort();
    // Ends the programs of this user whose executable is this install's
    // server program; the number ended.
    int KillOwnServers();

    // ------------------------------------------------------------ commands
    int SiteScanAndConnect();
    int SetProjectParameter(const char* name, const char* value);
    int GetProjectInfoExt();
    int LoadProjectCmd(const char* path);
    int InitSiteEnv();
    int QueryStatus(const std::string& devSN, uint32_t* status);
    int DoJob(const std::string& devSN, const char* command);
    int SetAdapterEn(const std::string& devSN, uint32_t mask);
    int GetReportJson(std::vector<uint8_t>& report);
    int GetAdapterUID(const std::string& devSN);
    int GetSiteAllSktInfo(const std::string& devSN, uint32_t tag);
    int SetAutoSensorDevCmd(const std::string& devSN);
    static int OperationCode(const CString& funcMode);

    int MesLoadProject(const char* path);
    int MesLoadProjectWithLot(const char* path, const char* funcMode, int lotCount);
    int MesCreateProject(const char* t1, const char* t2, const char* t3, int v1, int v2);
    int MesCreateProjectByTemplate(const char* t1, const char* t2);
    int MesSetProjectParameter(const char* name, const char* value);
    int MesLoadPartitionTable(const char* path);
    int MesLoadSNC(const char* path, int reInitIndex, int startIndex, int totalNum, int programIndex);
    int MesGetChecksum(unsigned long long* checksum);
    int MesGetProjectInfo(char* buffer, int size, int* needed);
    int MesStartProject();
    int MesStopProject();
    // Whether the production worker runs.
    bool TaskRunning() const { return m_taskWorker.IsRunning(); }
    static StopDecision StopRule(const StopRuleInput& in);
    int RefreshAdapterEn(const std::string& devSN);
    int DisableAdpNoSocketFromSite();
    int InitAutoEnv();
    // The automation application's three messages: 0 or -1.
    int TellAutoSiteReady();
    int AutoSetResult(uint8_t autoIndex, uint8_t passMask);
    int AutoTellICStatus(uint8_t autoIndex, int count, const uint8_t* status);
    // AutomaticEn set and a handler plug-in in use.
    bool HandlerActive() const { return m_cfg.automaticEn != 0 && m_handleMng.PluginMode(); }
    CHandleMng& HandleMng() { return m_handleMng; }
    CHandlerLog& HandlerLog() { return m_handlerLog; }
    CHostLinkTcp& Tcp() { return m_tcp; }
    int MesLoadTaskDataToAutomatic(int taskType, const char* taskData);

    // ------------------------------------------------------------ results
    int MesGetResult(char* buffer, int size);
    int MesGetStatus(char* buffer, int size);
    int MesGetStatusJson(char* buffer, int size);
    int MesGetProgrammerInfo(char* buffer, int size);
    int MesGetProgrammerInfoJson(char* buffer, int size);
    int MesGetReportJson(char* buffer, int size, int* needed);
    int MesGetChecksumExtJson(char* buffer, int size);
    // The error text of a code from data/ErrCodeMsg.ini.
    std::string ErrMsg(uint32_t code) const;

    // ------------------------------------------------------------ events
    void OnOutput(const std::string& line);
    void OnUIDFetchedText(const std::string& text);
    void OnChecksumExtJson(const std::string& text);
    void SetCreateProjectResult(int result);
    void SetLoadProjectResult(int result);
    void OnSetJobResult(const std::string& devSN, const std::string& command, uint32_t count, uint32_t bits);
    void OnSetInitResult(CSerial& in);
    long TagUIDFetched(const std::string& devSN, CSerial& in);
    long TagStatus(const std::string& devSN, CSerial& in);
    long TagAdapterInfo(const std::string& devSN, CSerial& in);
    long TagErrCodes(const std::string& devSN, CSerial& in);
    long TagAdapterInfoExt(const std::string& devSN, CSerial& in);
    long TagAdapterUID(const std::string& devSN, CSerial& in);

    // ------------------------------------------------------------ automation link
    void OnGetSiteEn(CHostLinkTcp& link, const std::vector<uint8_t>& data) override;
    void OnSetChipEn(CHostLinkTcp& link, const std::vector<uint8_t>& data) override;
    void OnQueryICStatus(CHostLinkTcp& link, const std::vector<uint8_t>& data) override;
    void OnDump(const std::vector<uint8_t>& frame) override;
    void OnLinkLog(const std::string& text) override;

    // ------------------------------------------------------------ settings
    void ReadSettings();
    const HostLinkSettings& Settings() const { return m_cfg; }
    // The socket mask of mes/AdpEnConfig.Json for a site alias; -1 when the
    // file names none.
    int AdpEnConfigMask(const std::string& alias) const;
    void MesLog(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    CMesLog& Log() { return m_log; }

    // ------------------------------------------------------------ inspection
    std::vector<MesSiteInfo> SitesCopy();
    ProjOp OpState();
    const ProjInfoExt& ProjectInfo() const { return m_projInfo; }

private:
    // A wait for a flag the event thread sets, polled every 200 ms; ends
    // early (false) when the server program is gone, or after limitMs
    // (0: no limit).
    bool WaitFlag(const std::atomic<int>& flag, int limitMs, const char* what);
    MesSiteInfo* FindSite(const std::string& devSN);   // under m_sitesLock
    void SendMsg(const char* name, const std::string& text);
    void SocketErrorCodes(const std::string& devSN, uint32_t count, uint32_t* noSocketSet);
    void HandleJobResult(const std::string& devSN, uint32_t count, uint32_t bits);
    void HandleInsertionResult(const std::string& devSN, uint32_t count, uint32_t bits);
    bool StopWhenFailCntCheck(MesSiteInfo& site, int socket);
    std::string StatusOf(MesSiteInfo& site, int socket);   // under m_sitesLock
    void OpenLogFile(bool bracket);
    // Production.
    static int TaskProc(const MSG& msg, void* context);
    void ProjectTaskWorker();
    void ProjectTaskPass();
    void ProgrammerStep(const std::string& devSN);
    void HandlerStep(const std::string& devSN);
    void ApplicationStep(const std::string& devSN);
    void StartJobIfReady(const std::string& devSN, uint32_t status);
    // DoJob with the site marked busy first (a result may come back before
    // DoJob returns); the mark is taken back when the job is not sent.
    int SendJob(const std::string& devSN, const char* command);
    void ApplyChipMask(const std::string& devSN);
    int AutoSensorSetup();
    int HandToHandler();
    StopRuleInput StopInput();
    // The server is gone: busy sites' jobs count failed and are not busy.
    void FailBusySites();
    const char* JobMode();
    // The common frame of the three senders.
    int SendToAutoApp(uint8_t command, const std::vector<uint8_t>& data, const char* name, std::string& failure);
    uint8_t Swapped(uint8_t mask, const char* what);
    int CopyOut(const std::string& text, char* buffer, int size);
    void ResetProjInfo();

    CDlgConnectorCtl* m_dlg = nullptr;
    std::string m_folder;
    std::string m_serverPath;
    std::atomic<int> m_serviceStarted{0};
    std::atomic<MesMsgHandler> m_msgHandler{nullptr};
    std::atomic<void*> m_msgPara{nullptr};
    HostLinkSettings m_cfg;

    std::mutex m_sitesLock;
    std::vector<MesSiteInfo> m_sites;   // under m_sitesLock
    ProjOp m_projOp = ProjOp::None;      // under m_sitesLock
    int m_projOpCode = 0;                // under m_sitesLock
    std::string m_checksumExtJson;       // under m_sitesLock

    ProjInfoExt m_projInfo;
    std::string m_projectPath;
    CString m_funcMode;
    int m_swapSkt = 0;
    std::atomic<int> m_loadArrived{0};
    std::atomic<int> m_initArrived{0};
    std::atomic<int> m_adpInfoArrived{0};
    std::atomic<int> m_adpUidArrived{0};

    CMesLog m_log;

    CHandlerLog m_handlerLog;
    CHandleMng m_handleMng;
    CHostLinkTcp m_tcp;
    CWorkThread m_taskWorker;
    std::atomic<int> m_stopRequest{0};
    // Set while this object goes: the worker ends whatever the stop rules say.
    std::atomic<int> m_closing{0};
    std::atomic<int> m_insertionRequested{0};
    TaskMode m_taskMode = TaskMode::Manual;
    bool m_taskHandler = false;
    bool m_insertionMode = false;
    int m_appStepCalls = 0;
};
