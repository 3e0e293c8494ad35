// The job flow of one site panel, without its window: the job worker that
// runs one operation on every active socket of the site (adapter
// reconciliation with the operation countdown, the serial-number step, the
// device command, the job events), the evaluation of the per-socket results
// once the job is done (counters, serial-number and security commits, the
// consecutive-failure stop, the countdown refund) and the panel's
// statistics texts.
//
// Threads. OnStart, OnCmdDone, PollJobResults, UpdateStatistics,
// FinishServerJob and the menu operations run on the panel's GUI thread;
// RunJob, ReconcileAdapters, FetchSerialNumbers and the job record run on
// the job worker, PrepareServerJob on the remote-control job's thread.
// They share no lock: the worker hands the job over with TMSG_SITECMDDONE,
// and between the worker's start and that message the GUI side only reads
// the site record.
#pragma once

#include "common/CLogMsg.h"
#include "common/ShownText.h"
#include "common/CSerial.h"
#include "common/CWorkThread.h"
#include "common/platform/CString.h"
#include "common/platform/WinMsg.h"
#include "CSiteSound.h"
#include "devlink/ISiteReport.h"
#include "serial/SNDataItem.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>

class CDevMng;
class CMultiCfg;
class CMultiChipSN;
class CPylonDev;
class CProjInfo;
class ISiteJobHost;
class SiteJobPorts;
struct SITEINFO;

// What the panel shows of the statistics of its operation.
struct SiteStatistics {
    int32_t pass = 0;
    int32_t fail = 0;
    int32_t total = 0;
    CString yield = "0.00%";      // "%.2f%%"
    CString failRate = "0.00%";
    CString time = "0:00:00";     // "%d:%02d:%02d"
};

class CSiteJob : public CLogMsg {
public:
    // How long the evaluation waits for the serial-number server's insert
    // results, and how often it looks for them.
    static constexpr uint32_t kInsertWaitMs = 5000;
    static constexpr uint32_t kInsertPollMs = 20;
    // The adapter-notification wait: one look every 200 ms.
    static constexpr uint32_t kAdpNotifyPollMs = 200;

    CSiteJob(ISiteJobHost& host, CDevMng& manager, CProjInfo& project);
    ~CSiteJob() override;
    CSiteJob(const CSiteJob&) = delete;
    CSiteJob& operator=(const CSiteJob&) = delete;

    // The site the panel shows (none: every operation refuses). A panel the
    // view reuses gets its new site while its automatic poll may run: the
    // poll reads it under the same lock.
    void SetSite(SITEINFO* site)
    {
        std::lock_guard<CCriticalSection> l(m_pollLock);
        m_site = site;
    }
    SITEINFO* Site() const { return m_site; }
    // Reads or changes the site's TestLoop fields under the automatic poll's
    // lock, which the job and the poll take for them too: nobody sees them
    // half written.
    void EditTestLoop(const std::function<void(uint32_t* fields)>& edit)
    {
        std::lock_guard<CCriticalSection> l(m_pollLock);
        if (m_site) edit(m_site->testLoop);
    }
    // A statistics reset of a site this job's panel shows: its TestLoop
    // fields become 0 under the same lock.
    void ClearTestLoop(SITEINFO& site);
    // The operation of the window holding the panel; sent with every start.
    void SetOperation(uint32_t code) { m_operation = code; }
    uint32_t Operation() const { return m_operation; }
    // The partners beyond the link (automation, sound, serial numbers,
    // MES); none: the defaults of SiteJobPorts. Not owned.
    void SetPorts(SiteJobPorts* ports);
    SiteJobPorts& Ports() const { return *m_ports; }

    // Stops the job worker: a running job ends first. 1.
    int StopWorker();
    bool IsWorkerRunning() const { return m_worker.IsRunning(); }

    // ---- GUI thread
    // The Start button: with the site's project loaded, disables the
    // buttons, switches automatic starts off and hands the panel's
    // operation to the job worker. 0 when started; -38 without project or
    // site; -1 while the last job's results are still being evaluated or
    // no worker could be had.
    int OnStart();
    // TMSG_SITECMDDONE. lParam 1: the job's results are evaluated. 0 when
    // done (statistics updated; the panel then tells the operation window);
    // 1 while the serial-number server's insert results are awaited: the
    // panel calls PollJobResults every kInsertPollMs until it gives 0.
    int OnCmdDone(LPARAM lParam);
    int PollJobResults();
    bool IsEvaluating() const { return m_evaluating.load(); }
    // The bound of the insert-result wait (kInsertWaitMs unless a test shortens it).
    void SetInsertWait(uint32_t ms) { m_insertWaitMs = ms; }
    // The evaluation of the job's per-socket results: 0 when done, 1 while
    // the serial-number server's insert results are awaited (then
    // PollJobResults finishes it). Nothing is committed before the wait.
    int ProcessJobResults();
    // Counters, yield, fail rate and time of the site's current operation
    // into Statistics(). 0, or -3 for an operation without statistics.
    int UpdateStatistics();
    const SiteStatistics& Statistics() const { return m_stats; }
    // The pass and fail counters of the current operation back to 0, and
    // the statistics updated. 0, or -3 without a site.
    int ResetCounter();
    // TMSG_SERVERCMDSTART and TMSG_SERVERCMDEND of a remote-control job:
    // the start on the remote job's thread (it may send the programmer the
    // adapter mask; the panel hears of it by message), the end on the GUI
    // thread, where it posts TMSG_SITECMDDONE with lParam 0. 0.
    int PrepareServerJob(uint32_t operation);
    int FinishServerJob(uint32_t operation, bool passed);
    // "Init Site Environment": on the job worker, the project goes to the
    // site when it needs it. 0 when handed over, -38 without an open link.
    int InitSiteEnvironment();

    // ---- The adapter area (either thread)
    // Socket count from the model when the record has none; the used
    // sockets' result words cleared; the panel shows the check boxes in
    // the state of the edit flag, which then flips. 0, or -3 for a model
    // without a known socket count (nothing changes).
    int UpdateAdapterArea();
    int AdapterEditFlag() const { return m_adapterEdit.load(); }
    void SetAdapterEditFlag(int flag) { m_adapterEdit = flag; }
    // The check boxes' values into the site's active flags.
    void SetAdapterChecks(const int checks[8]);
    // Every socket active (all) or none; -1 for "none" on a one-socket site
    // (which keeps its socket), else 0.
    int SetAllAdapters(bool all);
    // The programmer's per-socket result words: word i for an active
    // socket, 0 for an inactive one. -3 unless 1 <= n <= 8.
    int StoreSocketResults(const uint32_t* words, uint32_t n);

    // ---- Job worker
    // One job: 0 success or nothing to do, -38 without site or link, else
    // the adapter, serial-number or device error.
    int RunJob(uint32_t operation);
    // The active sockets against the countdown, and their mask down to the
    // programmer when it changed: 0, -3 none active, -39 countdown used up,
    // or the option download's error (the units given back).
    int ReconcileAdapters(uint32_t operation);
    // The serial-number step: one number per active socket from the
    // project's generator host, saved as the host's break point before they
    // go down to the programmer in MultiDirect mode. 0 ok or nothing to do;
    // -3, -36, -44, -45 or a download error, with every number taken given
    // back to the host. Verify first runs VerifySNWithServer; its failure
    // marks every active socket failed and is the step's result.
    int FetchSerialNumbers(uint32_t operation);
    // The same step for a job a remote-control client started, run on the
    // server's job thread: no UID repeat check with the verification
    // server, no socket map and no serial-number items (the remote job
    // writes no data file); a scan that fails every socket is told as
    // "[Site:%s] All Socket fetch SN Failed", into the site log as well.
    int FetchSNForRemoteJob(uint32_t operation);
    // After a remote-control job, each socket's number by the socket's
    // result word: passed → programmed; failed by the programmer's own
    // report → back to the reuse queue (or discarded when the generator
    // does not reuse); any other → never handed out again, as the chip may
    // hold it. After Program the host's break point is saved, so the queue
    // is on the disk for the next job and any peer reading it.
    void UpdateSNAfterRemoteJob();
    // Verify with the serial-number server connected: the programmer reads
    // every chip's number back, the server checks it, and each socket gets
    // a record for its Verify: its own when the server matched it, else one
    // of 0xFF bytes, so that Verify fails the chip ("SKT[%d]:verify failed,
    // is not matched in database"). 0 when done or nothing to do; -49 when
    // the numbers could not be checked (no parameters, no read-back, no
    // reply within the check wait) or a download error: the job then fails
    // rather than verify without the server.
    int VerifySNWithServer(uint32_t operation);
    // Verify of scanned numbers (generator "SNScan", the project's own
    // serial-number mode set, no server client): the programmer is told
    // (tag 0x20000120), each active socket gets its scanned number from the
    // generator and the records go down in MultiDirect state, for the
    // Verify to compare. The numbers are used up by it. 0 when done or
    // nothing to do; -44 when a socket got no number (outside
    // SNScan-with-UID) or every socket failed, -36 for a lost link, or the
    // download's error.
    int VerifyScanSNs(uint32_t operation);
    // The serial-number items of the sockets numbered while the server
    // client is connected, by label "<alias>_sktidx=<position>_labid=<index>":
    // stored by the job worker, taken once by the evaluation of a passed
    // chip (which writes it to the data file and the server).
    CString LabelOf(int position, uint32_t index) const;
    void StoreSNDataItem(const CString& label, SNDataItem item);
    bool TakeSNDataItem(const CString& label, SNDataItem& item);
    // The bound of the wait for the server's check reply.
    void SetSNCheckWait(uint32_t ms) { m_snCheckWaitMs = ms; }
    static constexpr uint32_t kSNCheckWaitMs = 10000;
    // After each job in scan mode: the scanned serial number of every
    // active socket fetched. 0, or -3 when the project's own serial-number
    // setting excludes the generator's.
    int PrepareSNScan(uint32_t operation);
    // An index with its result (1 programmed, 0 failed) to the generator,
    // under the host's lock.
    void TellSNResult(int index, int result);
    // The job record of the site: nothing without site or link. With
    // results, flags[i] is the result of socket position i (0 pass, 1
    // fail, -1 none).
    void BuildCmdEventJson(uint32_t operation, CString& out, bool withResults, const int32_t* flags);
    // MES retry counts of the Dravo and Excel MES types.
    void CountMesFailure(bool failed);
    // 1 when the MES type asks to start again after a failure.
    int CheckMesRetry();
    // Handler of one job-worker message; the result of the job.
    static int JobWorkerProc(const MSG& msg, void* context);
    // Result of the last job the worker ran.
    int LastJobResult() const { return m_lastResult.load(); }

    // ---- Automatic start: a poll worker asks, between jobs, whether there
    // is a reason to start and then presses Start (posts WM_COMMAND for the
    // Start button to the panel): a TestLoop interval that has passed, chips
    // the automation link reports ready ([Automatic] AutoEn on), chips the
    // programmer reports inserted (command 16, AutoEn off) or an MES retry.
    // One poll per [Timer] SensorInterval; the worker ends after a start
    // request or an error until it is enabled again (after every job). It
    // never runs in server mode. Any thread.
    // Off only stops the polling and returns at once; StopAutoWorker ends
    // the worker thread and waits for it (never on the GUI thread while a
    // poll may wait for the programmer).
    void EnableAutoWorker(int on);
    void StopAutoWorker();
    bool IsAutoEnabled() const { return m_autoOn.load(); }
    // Queues one poll (at most one waits at a time): 1.
    int TriggerAutoStart();
    // One poll: 0 nothing to start, -43 started, -38 the link is detached,
    // the automation link failed or the status query failed.
    int AutoPoll();
    bool IsAutoWorkerRunning() const { return m_autoWorker.IsRunning(); }
    // A programmer status word (reply of command 16): 0x100000 all chips
    // ready, 0x10000 all chips out, 0x100 or 0x1000 a start is due. -43 for
    // a start, else 0.
    int OnChipStatus(uint32_t status);
    // The millisecond clock TestLoop counts with (GetTickCount64 unless a
    // test sets its own).
    void SetTickSource(std::function<uint64_t()> ticks) { m_ticks = std::move(ticks); }
    // 0 none reported yet, 1 all chips ready, 2 all chips out.
    int ChipState() const { return m_chipState.load(); }
    // With the project's chip detection on (option flag 4) and the project
    // on the site: the programmer is told to detect chips for the panel's
    // operation (tag 0x20000004) and the chips count as out. The command's
    // result, else 0.
    int StartICDetect();
    // The same on the job worker, for the GUI thread: returns at once. 1
    // when handed over, 0 when there is nothing to start.
    int PostICDetect();
    // Status-bar word of the chip state for a one-socket site.
    static constexpr uint32_t kICStateWaiting = 1;
    static constexpr uint32_t kICStateNoChip = 8;

    // ---- Sounds: the panel's sound worker (only with [Sound] SoundEn 1).
    // The notification of a sound's end reaches the panel as MM_MCINOTIFY,
    // which hands it to OnMciNotify on the GUI thread.
    void StartSoundWorker();
    int OnMciNotify(WPARAM wParam, LPARAM lParam);
    CSiteSound& Sound() { return m_sound; }

    // Result flags of the last evaluation (0 pass, 1 fail, -1 none).
    const int32_t* ResultFlags() const { return m_flags; }

    // ---- Indicator colours (COLORREF 0x00BBGGRR)
    static constexpr uint32_t kColourBusy = 0x42DCDC;
    static constexpr uint32_t kColourPass = 0x50B000;
    static constexpr uint32_t kColourFail = 0x0000FF;
    static constexpr uint32_t kColourIdle = 0xF0F0F0;
    // Colour of a socket by its result word: busy, else pass, else fail,
    // else inactive; swapped exchanges pass and fail.
    static uint32_t IndicatorColour(uint32_t word, bool swapped);
    // Pass and fail exchange their colours while the site runs the
    // insertion check and [OCX] InsertionCheckShowPassWhenICOut is 1.
    bool ColourSwap() const;

    // What a job says of a programmer it could not reach.
    static constexpr const char* kNotConnectedText = SHOWN_TEXT("the programmer is not connected");

private:
    static int WorkerHandler(const MSG& msg, void* context);
    // The link is detached or closed: the programmer cannot be reached.
    static bool IsLinkGone(CPylonDev& link);
    // The end of a job started on a programmer lost before it: no socket
    // counts, the panel shows the programmer lost. -38.
    int NotReached(SITEINFO& site, uint32_t operation);
    void WaitAdapterNotification();
    void FinishJobResults();
    void CommitSocket(int position, bool passed);
    // The number of a socket whose chip did not pass, once its job is done,
    // for panel and remote jobs alike: back to the host's reuse queue only
    // when the programmer itself reported the chip failed (ReportedFailures),
    // else discarded.
    void ReleaseSocketNumber(int position);
    // A failed socket's number back to the host's reuse queue (or
    // discarded when the generator does not reuse), with its log line, and
    // the generator told.
    void ReturnFailedNumber(CMultiChipSN& sn, int position);
    int FetchNumbers(uint32_t operation, bool remote);
    // A socket's number whose chip may hold it: never handed out again.
    void ForgetSocketIndex(int position);
    // Every number of the site back to the host's reuse queue, and the
    // break point saved.
    void GiveBackNumbers();
    void DumpSNRecord(const uint8_t* record, uint32_t length);
    // The numbers of one serial-number round: per active socket not in
    // skip (ascending), the generator's number into the site record and the
    // download stream's body. 0, or -44 when a socket got none outside
    // SNScan-with-UID (the round stops there).
    struct NumberRound {
        CSerial body;
        uint8_t count = 0;
        uint32_t active = 0, numbered = 0;
        int failures = 0;
    };
    int TakeSocketNumbers(CMultiChipSN& sn, CPylonDev* link, bool scanUID, uint32_t skip, bool keepItems,
                          NumberRound& round);
    // The repeat-UID check with the verification server before Program:
    // the chips' UIDs go to the server, whose answer names the sockets
    // whose UID was programmed before (their bits in repeated). 0, or -49
    // when the server could not be asked or did not answer in time.
    int CheckRepeatUIDs(CPylonDev* link, uint32_t& repeated);
    const CMultiCfg& Cfg() const;

    ISiteJobHost& m_host;
    CDevMng& m_mng;
    CProjInfo& m_proj;
    SiteJobPorts* m_ports;
    SITEINFO* m_site = nullptr;
    uint32_t m_operation = 0;
    std::atomic<int> m_adapterEdit{0};
    std::atomic<int> m_lastResult{0};
    // The result of the job whose completion the panel evaluates: stored by
    // the worker before its completion message, read by the evaluation.
    std::atomic<int> m_doneCode{0};
    // The programmer's socket error codes of that job's command, written by
    // the worker before m_doneCode, read by the evaluation after it.
    SktCodeReport m_doneCodes;
    SiteStatistics m_stats;

    // One evaluation (GUI thread).
    std::atomic<bool> m_evaluating{false};
    int32_t m_flags[8];
    uint32_t m_pending = 0;          // passed sockets awaiting the server's insert result
    uint32_t m_refused = 0;          // passed sockets whose record the server refused
    uint64_t m_pendingSince = 0;
    uint32_t m_insertWaitMs = kInsertWaitMs;
    uint32_t m_snCheckWaitMs = kSNCheckWaitMs;

    std::mutex m_labelLock;
    std::map<CString, SNDataItem> m_labelItems;

    // MES retry counts.
    uint32_t m_dravoRetry = 0;
    uint32_t m_excelRetry = 0;

    // The automatic-start worker, started and stopped under m_autoLock.
    static int AutoWorkerProc(const MSG& msg, void* context);
    // The TestLoop step of a poll: -43 when an interval has passed and the
    // count allows another start, else 0.
    int PollTestLoop(SITEINFO& site);
    // The programmer's status word: 0, -43 or -38.
    int PollChipStatus(CPylonDev* link);
    // A sound message to the test's recorder or the sound worker.
    void PostSound(UINT message, WPARAM wParam, LPARAM lParam);
    std::mutex m_autoLock;
    CCriticalSection m_pollLock;
    std::atomic<bool> m_pollQueued{false};
    std::atomic<bool> m_autoOn{false};
    std::atomic<int> m_chipState{0};
    // When the TestLoop interval started: the last EnableAutoWorker(1) or start.
    std::atomic<uint64_t> m_testLoopSince{0};
    std::function<uint64_t()> m_ticks;
    CWorkThread m_autoWorker;
    CSiteSound m_sound;

    // Last: stopped first when the job goes.
    CWorkThread m_worker;
};
