// The remote-control server's command side: the command table, the dispatch
// of every ServerDoCmd call, the callbacks to the one registered client and
// the commands on sites and status. The program has one instance
// (GIceServerApp); tests make their own over their own device manager.
//
// Requests and replies are byte streams whose strings are in the client's
// character set (m_nCharCode); command and callback names never convert.
// Every callback is one ClientDoCmd call made under m_csClient; a client
// that is gone or hangs fails the call (the proxy carries an invocation
// time-out) instead of blocking every thread that logs.
#pragma once

#include "RemotePylon/RemotePylon.h"

#include "CDemoModel.h"
#include "DemoCfg.h"

#include "common/CSerial.h"
#include "common/CWorkThread.h"
#include "common/platform/CString.h"
#include "common/platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDevMng;
class CProjInfo;
struct SITEINFO;

using RemotePylon::CmdResult;
using CmdData = RemotePylon::CmdResult;

// Thread messages of the server.
constexpr unsigned TMSG_ICERUNSERVER = 0x700;
constexpr unsigned TMSG_ICEDOJOB = 0x701;
constexpr unsigned TMSG_ICEINITSITEENV = 0x702;
constexpr unsigned TMSG_ICELOADPROJECT = 0x703;
constexpr unsigned TMSG_ICEDOJOBDEMO = 0x704;
constexpr unsigned TMSG_ICECREATEPROJECT = 0x705;
constexpr unsigned TMSG_ICECREATEPROJBYTEMPLATE = 0x706;
constexpr unsigned TMSG_ICEDOCUSTOMINTHREAD = 0x707;

// Window messages the commands send to the main window when it is shown.
constexpr unsigned WM_SERVER_SHOWSITECTL = 0x530;
constexpr unsigned WM_SERVER_CLOSESITECTL = 0x531;
constexpr unsigned WM_SERVER_PREPARESTAT = 0x532;
constexpr unsigned WM_SERVER_UPDATESTAT = 0x533;
constexpr unsigned WM_SERVER_REFRESHPROJBAR = 0x534;

// Version of the command interface that GetVersion answers.
constexpr uint32_t kRemoteCmdVersion = 36;

class CIceServerApp {
public:
    using Handler = int (CIceServerApp::*)(const CmdData& request, CmdResult& reply);
    struct CmdEntry {
        std::string name;
        Handler handler;
    };

    CIceServerApp(CDevMng& devices, CProjInfo& project);
    virtual ~CIceServerApp();
    CIceServerApp(const CIceServerApp&) = delete;
    CIceServerApp& operator=(const CIceServerApp&) = delete;

    // ---- Dispatch
    // Never throws: a request that ends inside a field gives -3 and an
    // Output line.
    CmdResult DispatchCmd(const std::string& name, const CmdData& request);
    const std::vector<CmdEntry>& CmdTable() const { return m_cmdTable; }
    // 0, -3 empty or unreadable, -13 no memory.
    int LoadRequest(CSerial& stream, const CmdData& request);
    // Claims the project job slot and posts the message to the project work
    // thread; 0, or -38 with two Output lines when a job still runs.
    // store runs once the slot is claimed, before the message is posted:
    // what the job reads is written only by the command that owns it.
    int StartProjectJob(unsigned message, const char* jobName, const std::function<void()>& store = nullptr);
    // Called by a project job once it has everything it reports and reads
    // nothing the next command writes, right before its result callback:
    // a client that has the result may start the next job at once.
    void EndProjectJob();
    // Command 163 with the tag on a connected site; 0 or -38.
    int RealCustomCmd(const CString& devSN, uint32_t tag, uint32_t length, const uint8_t* data);

    // Ends the project work thread, after the job it runs. Called once the
    // server takes no more commands: the thread then ends before the
    // process's exit handlers run, which clean up the libraries it used
    // (the crypto library frees a thread's own state only while the thread
    // ends before that clean-up).
    void StopProjectThread();

    // Releases every site, connected and scanned, side by side; an exchange
    // that a command still runs on a programmer is ended with its link, not
    // waited for. Returns when all releases have ended.
    void ReleaseSites();

    // ---- Client
    // Replaces the client (null clears it); later callbacks go to it only.
    void SetClient(std::shared_ptr<RemotePylon::ClientPrx> client);
    bool HasClient();
    // Time limit of one callback (30 s unless a test sets another).
    void SetCallbackTimeout(int ms);
    // The client's own call; callers hold m_csClient and checked the proxy.
    CmdResult ClientDoCmd(const std::string& name, const CmdData& data);

    // ---- Callbacks to the client
    int UIDFetched(const CString& text);
    int StatusChange(const CString& site, const uint8_t* block, uint32_t length);
    void SetProgress(const CString& site, uint32_t current, uint32_t total);
    void Output(const char* site, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void SetChecksumExt_Json(const CString& text);
    void SetLoadResult(const CString& site, int result);
    void SetJobResult(uint32_t count, const CString& site, const CString& command, uint32_t resultBits);
    void SetJobResultExt(uint32_t count, const CString& site, const CString& command, uint32_t resultBits,
                         uint32_t passCount, uint32_t failCount);
    void SetJobResultExt_Json(uint32_t count, const CString& site, const CString& command, uint32_t resultBits,
                              uint32_t passCount, uint32_t failCount);
    void SetInitResult(const CSerial& stream);
    void SetStatus(uint32_t socketCount, const CString& site, uint32_t codes);
    // The client's retCode; -1 when the call failed; -38 when the client
    // returned data and no area was given; -13 when it could not be kept.
    int DoCustom(const CString& site, uint32_t tag, const uint8_t* data, uint32_t length, uint8_t** outData,
                 uint32_t* outLength);
    // Output of a finished text, taken literally.
    void OutputText(const char* site, int level, const char* text);
    void SetCreateProjResult(const CString& site, int result);

    // ---- Window messages (only with [OCX] WindowEn on and a main window)
    using WindowMessage = std::function<void(unsigned message, uintptr_t wParam, intptr_t lParam)>;
    void SetMainWindowPort(WindowMessage send) { m_mainWndMsg = std::move(send); }
    int ShowSiteCtl(uint32_t operation);
    // 0x532 and 0x533 to the site's panel: a remote job starts, and ends
    // with its result (0 passed). Nothing without a panel; 1.
    int PrepareSiteStatistic(SITEINFO& site, uint32_t operation);
    int UpdateSiteStatistic(SITEINFO& site, uint32_t operation, int result);

    // ---- Commands of the table
    int HandleSiteScanAndConnect(const CmdData& request, CmdResult& reply);
    // The aliases of a SiteScanAndConnect request in the given character
    // set; 0, -3 for an empty request. Throws CQJException for an alias
    // that does not end inside the request.
    int ReadAliases(const CmdData& request, int charSet, std::vector<CString>& aliases);
    int HandleSiteDisconnect(const CmdData& request, CmdResult& reply);
    int HandleInitSiteEnv(const CmdData& request, CmdResult& reply);
    int HandleSetAdapterEn(const CmdData& request, CmdResult& reply);
    int HandleGetAdapterEn(const CmdData& request, CmdResult& reply);
    int HandleEnableSN(const CmdData& request, CmdResult& reply);
    int HandleSetSN(const CmdData& request, CmdResult& reply);
    int HandleQueryStatus(const CmdData& request, CmdResult& reply);
    int HandleGetSktCounter(const CmdData& request, CmdResult& reply);
    int HandleGetSktInfoExt(const CmdData& request, CmdResult& reply);
    int HandleGetErrCode(const CmdData& request, CmdResult& reply);
    int HandleGetVersion(const CmdData& request, CmdResult& reply);
    int HandleSetChipVID(const CmdData& request, CmdResult& reply);
    // Project commands.
    int HandleLoadProject(const CmdData& request, CmdResult& reply);
    int HandleGetProjectInfo(const CmdData& request, CmdResult& reply);
    int HandleGetProjectInfoExt(const CmdData& request, CmdResult& reply);
    int HandleSetSNStrategy(const CmdData& request, CmdResult& reply);
    int HandleGetReportJson(const CmdData& request, CmdResult& reply);
    // Jobs and custom commands.
    int HandleDoJob(const CmdData& request, CmdResult& reply);
    int HandleDoCustom(const CmdData& request, CmdResult& reply);
    int HandleDoCustomInThread(const CmdData& request, CmdResult& reply);
    int HandleCreateProject(const CmdData& request, CmdResult& reply);
    int HandleCreateProjectByTemplate(const CmdData& request, CmdResult& reply);
    int HandleSetProjectParamter(const CmdData& request, CmdResult& reply);

    // ---- Jobs
    // The project work thread's LoadProject job; the load's result, which
    // only the callback carries.
    int LoadProjectJob();
    // The creation jobs: the build's result (-3 for a request that is empty,
    // ends inside a field or has no "{chip}{adapter}" pair), which only the
    // SetCreateProjResult callback carries.
    int CreateProjectJob();
    int CreateProjectByTemplateJob();
    // Name of an operation code; empty for any other code.
    static const char* JobName(uint32_t code);
    // The operation a DoJob name stands for, or 0 when it is not accepted.
    int CheckJobCommand(const CString& name);
    // Hands the job to the site's job thread: 0, or -38.
    int DoJobOnDevice(const CString& devSN, uint32_t code);
    // Handler of a site's job thread (context: the site, lParam: the
    // server); -1 for every message, so the thread ends after the job.
    static int RunJobThread(const MSG& msg, void* context);
    // The job of a real site.
    void RunSiteJob(SITEINFO& site, uint32_t code);
    // Waits for the operator's confirmation of an adapter-counter
    // notification: the program's exit request (1) or 0.
    int WaitAdpNotifyConfirm();
    // 1: run the real custom command; anything else is the command's result.
    int DemoCustomFilter(const CString& devSN, uint32_t tag);
    int PostCustomJob(const CString& devSN, uint32_t tag, uint32_t length, const uint8_t* data);
    static int CustomJobProc(const MSG& msg, void* context);
    // ---- Demo mode
    // Reads data/DemoCfg.ini of the program folder (or the file set by
    // SetDemoCfgPath) and appends the virtual sites: 0 or -1. The file is
    // read once until ResetDemoCfg; a later call returns the first result.
    // Start-up and a client's SetupCallback (an Ice thread) both ask for it,
    // possibly at the same moment, and a second read would append a second
    // set of sites under the demo window and the site jobs that read them.
    int LoadDemoCfg();
    void SetDemoCfgPath(const std::string& path) { m_demoCfgPath = path; }
    // In demo mode: the demo window's model, shown by the view installed
    // with SetDemoViewPort. 0 (also outside demo mode) or -1.
    int CreateDemoWindow();
    using DemoViewPort = std::function<void(CDemoModel& model)>;
    void SetDemoViewPort(DemoViewPort show) { m_showDemoView = std::move(show); }
    void ResetDemoCfg();
    CDemoModel* DemoWindow() { return m_demoWindow.get(); }
    // The result word and socket count of the next job of a virtual site
    // as the window sets it: 0, or -1 without demo window (word 0).
    int DemoJobResult(VirtualSite& site, uint32_t& word, uint32_t& count);
    int SendDemoSocketTexts(const VirtualSite& site, uint32_t count, const char* text);
    int DemoAdapterInfo(const CString& devSN);
    int DemoAdapterUID(const CString& devSN);
    int DemoDoJob(const CString& devSN, uint32_t code);
    int DemoScanAndConnect(const CmdData& request, CmdResult& reply);
    // A virtual site among the first SiteNum, with the common Output line
    // and null when there is none.
    VirtualSite* DemoSite(const CString& devSN);
    void RunDemoJob(VirtualSite* site, uint32_t code);
    DemoCfg m_demoCfg;
    std::mutex m_demoCfgLock;     // around LoadDemoCfg and ResetDemoCfg
    bool m_demoCfgLoaded = false; // under m_demoCfgLock
    int m_demoCfgResult = 0;      // under m_demoCfgLock

    // Time between two looks at the adapter-notification state.
    void SetAdpNotifyPollMs(int ms) { m_adpNotifyPollMs = ms; }

    // The InitSiteEnv job on the project work thread.
    int InitSiteEnvJob();
    // Handler of the project work thread: one job per message; the thread
    // stays for the next job.
    static int ProjectJobProc(const MSG& msg, void* context);
    // The GetSktInfoExt reply: styled JSON text and its NUL.
    void GetSktInfoJson(const SITEINFO& site, CSerial& stream);

    // ---- State (set once at server start)
    int m_nPort = 0;
    int m_nDemo = 0;
    // Atomic: a client (or a test) may change it between commands while a job
    // thread still sends the previous command's result.
    std::atomic<int> m_nCharCode{0};
    void* m_pMainWnd = nullptr;
    // [OCX] WindowEn of the settings: window messages only when set.
    int m_windowEn = 0;

    CCriticalSection m_csClient;
    CCriticalSection m_csAdapter;
    CWorkThread m_projThread;
    CString m_strProjPath;
    CSerial m_projReq;
    // The loaded project: held by the load job while it replaces the project
    // and by every command that reads or changes the project at once (on an
    // Ice thread). Such a command never waits for a load: it is refused with
    // -38, as a second project job is, so a client that sends it from inside
    // a callback the load makes cannot hang both.
    CCriticalSection m_csProject;
    // Held around every change of the loaded project's creation properties.
    CCriticalSection m_csCreateProps;
    // The project lock for a command, or (with two Output lines) none.
    std::unique_lock<CCriticalSection> LockProjectOrRefuse(const char* command);

private:
    void BuildCmdTable();
    // Steps 2 to 4 of every callback: one call under the callback lock;
    // false when no client answered.
    bool SendToClient(const char* name, const std::vector<uint8_t>& payload, CmdResult* answer = nullptr);
    static std::vector<uint8_t> Bytes(const CSerial& stream);
    void SendMainWindow(unsigned message, uintptr_t wParam, intptr_t lParam);
    // Loads a request in the client's character set and reads its first
    // text, the site's serial number: 0, -3 or -13.
    int ReadSiteRequest(const CmdData& request, CSerial& in, CString& devSN);
    // Reads DevSN, tag, length and the data of a DoCustom request: 0, the
    // load's error, or -38 when the length is not the bytes left.
    int ReadCustomRequest(const CmdData& request, CSerial& in, CString& devSN, uint32_t& tag, uint32_t& length);
    // The three result callbacks of a job.
    void SendJobResults(const CString& devSN, const char* name, uint32_t count, uint32_t bits, uint32_t pass,
                        uint32_t fail);
    // A connected site by serial number, with the common Output line and
    // null when it is not connected.
    std::shared_ptr<SITEINFO> ConnectedSite(const CString& devSN);
    // Loads a creation request and hands it to its job: 0, -3, -13 or -38.
    int StartCreateJob(const CmdData& request, unsigned message, const char* jobName);
    // Moves the creation properties collected so far into a build.
    void TakeCreationProperties(CProjInfo& build);
    int CreateProjectFromRequest(CProjInfo& build);
    static void SetReply(CmdResult& reply, const uint8_t* data, size_t length);
    static void SetReply(CmdResult& reply, const CSerial& stream);

    CDevMng& m_devices;
    CProjInfo& m_project;
    std::vector<CmdEntry> m_cmdTable;
    // The client's proxy with the callback time limit, made once per client
    // (and per limit): every callback goes through this one proxy.
    std::shared_ptr<RemotePylon::ClientPrx> m_clientPrx;   // under m_csClient
    int m_callbackTimeoutMs = 30000;                        // under m_csClient
    std::atomic<bool> m_projJobRunning{false};
    bool m_projJobEnded = false;   // the project work thread's own
    std::atomic<int> m_adpNotifyPollMs{200};
    WindowMessage m_mainWndMsg;
    std::string m_demoCfgPath;
    std::unique_ptr<CDemoModel> m_demoWindow;
    DemoViewPort m_showDemoView;
};

// The program's one server object, made on first use.
CIceServerApp& GIceServerApp();
