#include "CSiteJob.h"

#include "CReporter.h"
#include "ISiteJobHost.h"
#include "SiteDownload.h"
#include "SiteJobPorts.h"
#include "SiteMessages.h"

#include "common/LogFolders.h"
#include "common/ReturnCodes.h"
#include "common/RemoteOutput.h"
#include "common/platform/TimeUtil.h"
#include "devlink/CDevMng.h"
#include "devlink/ChipUID.h"
#include "devlink/CmdExchange.h"
#include "devlink/CmdMsg.h"
#include "common/CSerial.h"
#include "devlink/CPylonDev.h"
#include "devlink/JobEvents.h"
#include "devlink/ProjectDownload.h"
#include "devlink/AdapterEnable.h"
#include "devlink/SITEINFO.h"
#include "devlink/SNCommands.h"
#include "devlink/SiteInfoReader.h"
#include "devlink/SiteModels.h"
#include "devlink/SiteTags.h"
#include "project/CProjInfo.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/SNServerRequests.h"
#include "serial/SerialPorts.h"

#include <shared_mutex>
#include <cstring>

namespace {
// The ports of a job that was given none: what the program does without
// automation link, sound worker, serial-number server client and MES connector.
SiteJobPorts& DefaultPorts()
{
    static SiteJobPorts ports;
    return ports;
}

// Operation name as the panel prints it.
CString OpName(uint32_t operation) { return GetOpName(operation); }

OpDuration DurationOf(uint64_t ms)
{
    OpDuration d{};
    d.milliseconds = uint32_t(ms % 1000);
    uint64_t s = ms / 1000;
    d.seconds = uint8_t(s % 60);
    d.minutes = uint8_t(s / 60 % 60);
    d.hours = uint32_t(s / 3600);
    return d;
}

constexpr uint32_t kInsertionCheck = 57;
constexpr uint32_t kTagAdapterCounters = 0x20000401;
constexpr uint32_t kTagAdapterBlocks = 0x20000403;
constexpr uint32_t kTagAdapterSerials = 0x20000501;
// The programmer's chip status (command 16) and its words.
constexpr uint32_t kCmdChipStatus = 16;
constexpr uint32_t kChipsReady = 0x100000;
constexpr uint32_t kChipsOut = 0x10000;
constexpr uint32_t kStartDue = 0x100 | 0x1000;
// Chip detection: the project's option flag and the tag that starts it.
constexpr uint32_t kOptionChipDetect = 4;
constexpr uint32_t kTagChipDetect = 0x20000004;
} // namespace

bool SiteJobPorts::SNServerConnected() { return CSNClientMng::GetInstance().IsConnected(); }

int SiteJobPorts::WriteSNDataItem(CProjInfo& project, int socket, const CString& device, const CString& /*label*/,
                                  const SNDataItem& item)
{
    return WriteDataToSNBuildFile(project, socket, device, item);
}

bool SiteJobPorts::TakeInsertResult(const CString& alias, int socket, CString& result)
{
    return CSNClientMng::GetInstance().TakeInsertResult(alias, socket, result);
}

CSiteJob::CSiteJob(ISiteJobHost& host, CDevMng& manager, CProjInfo& project)
    : m_host(host), m_mng(manager), m_proj(project), m_ports(&DefaultPorts()),
      m_sound(manager, [this](uint32_t code, uint32_t device) { m_host.PostToPanel(MM_MCINOTIFY, code, device); })
{
    for (int32_t& f : m_flags) f = -1;
    m_worker.m_handler = &CSiteJob::WorkerHandler;
    m_worker.m_context = this;
    m_autoWorker.m_handler = &CSiteJob::AutoWorkerProc;
    m_autoWorker.m_context = this;
}

CSiteJob::~CSiteJob()
{
    StopAutoWorker();
    StopWorker();
    m_sound.Stop();
}

void CSiteJob::SetPorts(SiteJobPorts* ports) { m_ports = ports ? ports : &DefaultPorts(); }

int CSiteJob::StopWorker() { return m_worker.Stop(); }

const CMultiCfg& CSiteJob::Cfg() const { return m_mng.m_cfg; }

// ---- GUI thread

int CSiteJob::OnStart()
{
    if (m_evaluating.load()) return rcode::site::kBusy;
    if (!m_site || m_site->dwProjDownloaded == 0) {
        // A project that is loaded but did not reach this site: say why.
        // A programmer that is gone is the reason, whichever step found it.
        if (m_site && !m_proj.m_strProjFilePath.IsEmpty() && m_site->IsLinkLost()) {
            m_host.Print(2, "%s failed, %s", OpName(m_operation).GetString(), kNotConnectedText);
            m_host.LinkLost();
        } else if (m_site && !m_proj.m_strProjFilePath.IsEmpty() && !m_site->strProjFailure.IsEmpty()) {
            m_host.Print(2, "Download Project Failed: %s", m_site->strProjFailure.GetString());
        } else {
            m_host.Print(2, "Please load project first!");
        }
        return rcode::site::kNoLink;
    }
    m_host.EnableOperation(0);
    m_host.EnableAutoWorker(0);
    // The worker stays between jobs; a new one only when none runs.
    if (!m_worker.IsRunning() && !m_worker.Start())
        PrintLog(2, "[Site:%s] %s", m_site->strAlias.GetString(), m_worker.GetLastErrorText().GetString());
    m_host.Print(1, "[%s]Click Start Button...", m_site->strAlias.GetString());
    if (m_worker.Post(TMSG_DOSITECMD, m_operation)) return rcode::kOk;
    m_host.EnableOperation(1);
    return rcode::site::kBusy;
}

int CSiteJob::OnCmdDone(LPARAM lParam)
{
    if (lParam == 1 && !m_evaluating.load() && ProcessJobResults() == rcode::site::kEvaluating)
        return rcode::site::kEvaluating;
    if (m_evaluating.load()) return rcode::site::kEvaluating;
    UpdateStatistics();
    return rcode::kOk;
}

// A passed socket whose serial number went to the serial-number server
// counts only once the server took it: the evaluation waits (at most
// kInsertWaitMs, polled by the panel's timer, never blocking the window)
// for the server's insert results before it commits anything.
int CSiteJob::ProcessJobResults()
{
    for (int32_t& f : m_flags) f = -1;
    m_pending = 0;
    m_refused = 0;
    if (!m_site) return rcode::kOk;
    SITEINFO& site = *m_site;
    const int slot = GetOpIndex(site.CurOp());
    // A chip numbered while the server client was connected goes into the
    // data file even when the connection dropped since; only the server's
    // answer is then not awaited.
    if (slot >= 0 && m_proj.GetSNGeneratorName() != "Disable") {
        for (int p = 0; p < site.sktCount && p < kMaxSiteSockets; ++p) {
            const uint32_t w = site.SktResult(p);
            if ((w & 1) || !(w & 2) || site.snIndex[p] == -1) continue;
            const CString label = LabelOf(p, uint32_t(site.snIndex[p]));
            SNDataItem item;
            if (!TakeSNDataItem(label, item)) continue;
            item.index = site.snIndex[p];
            m_ports->WriteSNDataItem(m_proj, p, site.strAlias, label, item);
            // The server answers every record it was sent.
            if (m_ports->SNServerConnected()) m_pending |= 1u << p;
        }
    }
    if (m_pending) {
        m_pendingSince = GetTickCount64();
        m_evaluating = true;
        return rcode::site::kEvaluating;
    }
    FinishJobResults();
    return rcode::kOk;
}

int CSiteJob::PollJobResults()
{
    if (!m_evaluating.load()) return rcode::kOk;
    SITEINFO& site = *m_site;
    for (int p = 0; p < kMaxSiteSockets; ++p) {
        if (!(m_pending & (1u << p))) continue;
        CString result;
        if (!m_ports->TakeInsertResult(site.strAlias, p, result) || result.IsEmpty()) continue;
        m_pending &= ~(1u << p);
        if (result == "0") {
            // The server did not take the socket's record: the chip fails.
            site.SetSktResult(p, 4);
            m_refused |= 1u << p;
            PrintLog(2, "[Site:%s] SKT[%d] Server insert result=0, the socket fails", site.strAlias.GetString(),
                     p + 1);
        }
    }
    if (m_pending && !m_ports->SNServerConnected()) {
        PrintLog(1, "[Site:%s] Server disconnected before its insert results, Sockets:0x%02X keep their results",
                 site.strAlias.GetString(), m_pending);
        m_pending = 0;
    } else if (m_pending && GetTickCount64() - m_pendingSince >= m_insertWaitMs) {
        PrintLog(2, "[Site:%s] No server insert result within %u ms, Sockets:0x%02X keep their results",
                 site.strAlias.GetString(), m_insertWaitMs, m_pending);
        m_pending = 0;
    }
    if (m_pending) return rcode::site::kEvaluating;
    FinishJobResults();
    m_evaluating = false;
    UpdateStatistics();
    return rcode::kOk;
}

void CSiteJob::CommitSocket(int p, bool passed)
{
    SITEINFO& site = *m_site;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    const bool generator = sn && sn->GetGeneratorName() != "Disable";
    const int32_t index = site.snIndex[p];
    if (passed) {
        CommitSocketSecureResult(*this, m_mng.Ports()->secure, m_proj, site.CurOp(), site.strSN, p, 0);
        if (generator && index != -1) TellSNResult(index, 1);
        return;
    }
    ReleaseSocketNumber(p);
    CommitSocketSecureResult(*this, m_mng.Ports()->secure, m_proj, site.CurOp(), site.strSN, p, 1);
}

void CSiteJob::ReturnFailedNumber(CMultiChipSN& sn, int p)
{
    SITEINFO& site = *m_site;
    const int32_t index = site.snIndex[p];
    // Queue and report together: no other site takes the index between.
    std::lock_guard<std::recursive_mutex> l(sn.Lock());
    if (sn.PutToReuseQueue(uint32_t(index)) == 1)
        PrintLog(1, "SN Index=%d program failed, Put it to the reused queue", index);
    else
        PrintLog(1, "SN Index=%d program failed, Discards it", index);
    TellSNResult(index, 0);
    site.snIndex[p] = -1;
}

void CSiteJob::UpdateSNAfterRemoteJob()
{
    if (!m_site) return;
    SITEINFO& site = *m_site;
    if (GetOpIndex(site.CurOp()) < 0) return;
    CMultiChipSN* sn = ProjectSNHost(m_proj);
    if (!sn || sn->GetGeneratorName() == "Disable") return;
    for (int p = 0; p < kMaxSiteSockets; ++p) {
        const int32_t index = site.snIndex[p];
        if (index == -1) continue;
        const uint32_t w = site.SktResult(p);
        if (!(w & 1) && (w & 2)) {
            TellSNResult(index, 1);
            site.snIndex[p] = -1;
        } else {
            ReleaseSocketNumber(p);
        }
    }
    if (site.CurOp() == 66) sn->SaveBreakPoint();
}

void CSiteJob::FinishJobResults()
{
    if (!m_site) return;
    SITEINFO& site = *m_site;
    const CMultiCfg& cfg = Cfg();
    const uint32_t operation = site.CurOp();
    const int slot = GetOpIndex(operation);
    uint32_t activeMask = 0, passMask = 0, failMask = 0, failed = 0;
    if (slot >= 0) {
        for (int p = 0; p < site.sktCount && p < kMaxSiteSockets; ++p) {
            if (site.SktActive(p) == 1) activeMask |= 1u << p;
            const uint32_t w = site.SktResult(p);
            if (w & 1) {
                ReleaseSocketNumber(p);
                continue;
            }
            if (w & 2) {
                site.CountResult(slot, true);
                passMask |= 1u << p;
                m_flags[p] = 0;
                CommitSocket(p, true);
            } else if (w & 4) {
                site.CountResult(slot, false);
                ++failed;
                failMask |= 1u << p;
                m_flags[p] = 1;
                CommitSocket(p, false);
            } else {
                ReleaseSocketNumber(p);
            }
        }
        // The report counts each socket of the job once, as here: a failure
        // under the programmer's code for it, else under the reason the job
        // failed it for (the server refused its record), else under the
        // job's own result (a lost link, a step before the command, an
        // answer without codes).
        const int code = m_doneCode.load();
        SktCodeReport codes = m_doneCodes;
        const AdapterTable adapters = site.Adapters();
        for (int p = 0; p < kMaxSiteSockets; ++p) {
            if (!(m_refused & failMask & (1u << p)) || (codes.codes[p] & kReportCodeFailBit)) continue;
            if (codes.codes[p] == 0) codes.adapters[p] = adapters.records[p];
            codes.codes[p] = JobFailureCode(rcode::site::kSNInsertRefused);
            if (codes.count <= p) codes.count = p + 1;
        }
        ReportJobVerdicts(m_mng.Ports()->report, site, passMask, failMask, code, &codes);
        if (cfg.SysLogEnable == 1) {
            CString record, event;
            BuildCmdEventJson(operation, record, true, m_flags);
            m_proj.m_sysLog.MakeEvent("CMDDONE", record, event);
            m_host.Print(0, "EventName %s, OutJson=%s", "CMDDONE", record.GetString());
            if (!event.IsEmpty()) m_proj.m_sysLog.WriteLine(event);
        }
    }
    if (cfg.AutoEn != 0) {
        const uint32_t limit = uint32_t(cfg.StopWhenErrorSequence);
        if (limit != 0 && failed != 0 && site.dwFailSequence + 1 > limit) {
            // The link is not told the site is done, so the handler stops feeding it.
            m_host.Print(2, "Failure occurs continuously");
            PrintLog(2, "The failure occurs continuously more than %d times, Stop this site automatically",
                     cfg.StopWhenErrorSequence);
        } else {
            m_ports->AutoSetDone(site.strAlias, passMask, activeMask);
        }
    }
    if (failed != 0) {
        m_mng.TakeCountdown(operation, int32_t(failed));
        ++site.dwFailSequence;
    } else {
        site.dwFailSequence = 0;
    }
    if (operation == 66) {
        if (CMultiChipSN* sn = ProjectSNHost(m_proj)) sn->SaveBreakPoint();
    }
    PostSound(TMSG_PLAYSOUND, failed ? 4 : 2, cfg.LoopUntilClear == 1 ? CSiteSound::kRepeatUntilClear : 0);
}

int CSiteJob::UpdateStatistics()
{
    if (!m_site) return rcode::site::kNoStatistics;
    SITEINFO& site = *m_site;
    const int slot = GetOpIndex(site.CurOp());
    if (slot < 0) return rcode::site::kNoStatistics;
    uint32_t passBits = 0, failBits = 0;
    for (int p = 0; p < site.sktCount && p < kMaxSiteSockets; ++p) {
        const uint32_t w = site.SktResult(p);
        if (w & 2) passBits |= 1u << p;
        else if (w & 4) failBits |= 1u << p;
    }
    const uint32_t pass = site.PassCount(slot), fail = site.FailCount(slot);
    const uint64_t total = uint64_t(pass) + fail;
    m_stats.pass = int32_t(pass);
    m_stats.fail = int32_t(fail);
    m_stats.total = int32_t(total);
    CString line;
    line.Format("[Site:%s] PassCnt:%5d, FailCnt:%5d, TotalCnt:%5d", site.strAlias.GetString(), m_stats.pass,
                m_stats.fail, m_stats.total);
    PrintLog(1, "%s", line.GetString());
    if (Cfg().SiteLogEnable == 1) {
        OpenSiteLog(site.strAlias, m_proj.m_strProjName);
        PrintSiteLog(1, site.strAlias, "%s", line.GetString());
    }
    if (total != 0) {
        m_stats.yield.Format("%.2f%%", double(pass) * 100.0 / double(total));
        m_stats.failRate.Format("%.2f%%", double(fail) * 100.0 / double(total));
    } else {
        m_stats.yield = "0.00%";
        m_stats.failRate = "0.00%";
    }
    const OpDuration& t = site.opTime[slot];
    m_stats.time.Format("%u:%02u:%02u", t.hours, unsigned(t.minutes), unsigned(t.seconds));
    uint32_t reportPass = 0, reportFail = 0;
    if (CReporter::GetInstance().GetSiteCounters(site.strSN, reportPass, reportFail) == 0 && reportPass != pass)
        PrintLog(1, "PassCnt Not Match, ReportCnt:%d,LogCnt:%d, PassBit:0x%02X, FailBit:0x%02X", int(reportPass),
                 int(pass), passBits, failBits);
    return rcode::kOk;
}

int CSiteJob::ResetCounter()
{
    if (!m_site) return rcode::site::kNoStatistics;
    SITEINFO& site = *m_site;
    const int slot = GetOpIndex(site.CurOp());
    if (slot >= 0) site.ClearCounts(slot);
    PrintLog(1, "[Site:%s] Counter reset", site.strAlias.GetString());
    PrintSiteLog(1, site.strAlias, "[Site:%s] Counter reset", site.strAlias.GetString());
    UpdateStatistics();
    return rcode::kOk;
}

int CSiteJob::PrepareServerJob(uint32_t operation)
{
    // Runs on the remote job's thread: an automatic poll under way writes
    // the same socket words, so the start waits for its end.
    std::lock_guard<CCriticalSection> poll(m_pollLock);
    if (!m_site) return rcode::kOk;
    m_site->SetCurOp(operation);
    const CString name = OpName(operation);
    m_host.Print(0, "Start %s", name.GetString());
    DebugPrint("Call DlgSite PrepareShowStatisticForServer, Cmd=%s", name.GetString());
    ReconcileAdapters(operation);
    uint32_t busy[kMaxSiteSockets];
    for (uint32_t& w : busy) w = 1;
    m_host.SetSktResult(busy, kMaxSiteSockets);
    m_site->qwJobStart = GetTickCount64();
    return rcode::kOk;
}

int CSiteJob::FinishServerJob(uint32_t operation, bool passed)
{
    if (!m_site) return rcode::kOk;
    const int slot = GetOpIndex(operation);
    if (slot >= 0) {
        OpDuration d = DurationOf(GetTickCount64() - m_site->qwJobStart);
        AddOpTime(m_site->opTime[slot], d, Cfg().SecondMinus);
    }
    const CString name = OpName(operation);
    if (passed) m_host.Print(0, "%s pass", name.GetString());
    else m_host.Print(2, "%s failed", name.GetString());
    m_host.Print(0, "End %s", name.GetString());
    DebugPrint("Call DlgSite UpdateStatisticForServer, Cmd=%s", name.GetString());
    m_host.PostToPanel(TMSG_SITECMDDONE, 0, 0);
    return rcode::kOk;
}

int CSiteJob::InitSiteEnvironment()
{
    const LinkRef held = m_site ? m_site->Link() : nullptr;
    if (!held || !held->IsConnected()) return rcode::site::kNoLink;
    m_host.EnableOperation(0);
    if (!m_worker.IsRunning()) m_worker.Start();
    if (m_worker.Post(TMSG_INITSITEENV)) return rcode::kOk;
    m_host.EnableOperation(1);
    return rcode::site::kNoLink;
}

// ---- Adapter area

int CSiteJob::UpdateAdapterArea()
{
    if (!m_site) return rcode::site::kUnknownModel;
    SITEINFO& site = *m_site;
    if (site.sktCount == 0) site.sktCount = GetSiteSocketCount(&site);
    if (site.sktCount == 0) {
        PrintLog(2, "AdpRealNum=0,DevType=%s Not Support", site.strType.GetString());
        return rcode::site::kUnknownModel;
    }
    for (int p = 0; p < site.sktCount && p < kMaxSiteSockets; ++p) site.SetSktResult(p, 0);
    const int flag = m_adapterEdit.load();
    m_host.ShowAdapterArea(flag);
    m_adapterEdit = flag ? 0 : 1;
    return rcode::kOk;
}

void CSiteJob::SetAdapterChecks(const int checks[8])
{
    if (!m_site) return;
    for (int p = 0; p < kMaxSiteSockets; ++p) m_site->SetSktActive(p, checks[p] ? 1 : 0);
}

int CSiteJob::SetAllAdapters(bool all)
{
    if (!m_site) return rcode::kFailed;
    if (!all && m_site->sktCount == 1) return rcode::kFailed;
    for (int p = 0; p < kMaxSiteSockets; ++p) m_site->SetSktActive(p, all ? 1 : 0);
    return rcode::kOk;
}

int CSiteJob::StoreSocketResults(const uint32_t* words, uint32_t n)
{
    if (n < 1 || n > kMaxSiteSockets || !words || !m_site) return rcode::site::kBadSocketCount;
    for (uint32_t i = 0; i < n; ++i) m_site->SetSktResult(int(i), m_site->SktActive(int(i)) == 1 ? words[i] : 0);
    return rcode::kOk;
}

uint32_t CSiteJob::IndicatorColour(uint32_t word, bool swapped)
{
    if (word & 1) return kColourBusy;
    if (word & 2) return swapped ? kColourFail : kColourPass;
    if (word & 4) return swapped ? kColourPass : kColourFail;
    return kColourIdle;
}

bool CSiteJob::ColourSwap() const
{
    return m_site && m_site->CurOp() == kInsertionCheck && Cfg().InsertionCheckShowPassWhenICOut == 1;
}

// ---- Job worker

int CSiteJob::WorkerHandler(const MSG& msg, void* context)
{
    auto* job = static_cast<CSiteJob*>(context);
    if (msg.message == TMSG_STARTICDETECT) {
        job->StartICDetect();
        return 0;
    }
    // The worker stays for the next job whatever this one gave: a worker
    // ending after a failed job could swallow a start posted as it ends.
    job->m_lastResult = JobWorkerProc(msg, context);
    return 0;
}

int CSiteJob::JobWorkerProc(const MSG& msg, void* context)
{
    auto* job = static_cast<CSiteJob*>(context);
    int result = 0;
    SITEINFO* running = nullptr;
    {
        // An automatic poll under way asks the same programmer and writes
        // the socket words the job writes: the job waits for its end (holding
        // nothing of the project meanwhile), and no poll of the site asks
        // anything until the job has ended.
        std::lock_guard<CCriticalSection> poll(job->m_pollLock);
        running = job->m_site;
        if (running) ++running->jobsRunning;
    }
    // The job reads the project it started with, to its last step: a
    // project switched meanwhile (the next product of the Pelkor MES) is
    // loaded once the job has ended.
    std::shared_lock<CProjUseLock> use(job->m_proj.m_useLock);
    if (msg.message == TMSG_DOSITECMD) {
        const uint32_t code = uint32_t(msg.wParam);
        if (GetOpIndex(code) >= 0) result = job->RunJob(code);
        else job->m_host.Print(2, "%s not support yet", OpName(code).GetString());
        job->m_ports->PelkorScanNext();
        job->m_host.PrepareSNScan(code);
    } else if (msg.message == TMSG_INITSITEENV) {
        SITEINFO* site = job->m_site;
        const LinkRef held = site ? site->Link() : nullptr;
        CPylonDev* link = held.get();
        if (link && link->IsConnected()) {
            if (IsProjectDownloadNeeded(job->m_proj, link) == 1) {
                result = job->m_mng.m_projectDownloader ? job->m_mng.m_projectDownloader(link, job->m_proj)
                                                       : DownloadProject(link, job->m_proj);
            } else {
                job->MsgBox(0, "Project had been loaded");
            }
        }
    }
    use.unlock();
    if (running) --running->jobsRunning;
    job->m_host.EnableOperation(1);
    job->m_host.EnableAutoWorker(1);
    job->m_host.TriggerAutoStart();
    return result;
}

void CSiteJob::WaitAdapterNotification()
{
    int sleeps = 0;
    while (m_mng.GetAdpNotifyPass() != 1) {
        Sleep(kAdpNotifyPollMs);
        if (++sleeps == 5) m_host.Print(2, "Please Close The Adapter Notification Dialog First");
    }
}

int CSiteJob::RunJob(uint32_t operation)
{
    SITEINFO* site = m_site;
    const LinkRef held = site ? site->Link() : nullptr;
    CPylonDev* link = held.get();
    if (!site || !link) {
        m_host.Print(2, "Do Command=%d error", int(operation));
        return rcode::site::kNoLink;
    }
    if (IsLinkGone(*link)) return NotReached(*site, operation);
    const CMultiCfg& cfg = Cfg();
    const CString name = OpName(operation);
    if (cfg.SoundEn == 1) PostSound(TMSG_STOPSOUND, 0, 0);
    WaitAdapterNotification();
    if (cfg.ReportAutoSave != 0) {
        CReporter::GetInstance().UpdateBottomBoard(site->strSN, CReporter::BottomBoardOf(*site));
        CustomDoCmd(link, CheckFirmwareVersion(link, "V0.75") ? kTagAdapterBlocks : kTagAdapterCounters, nullptr,
                    0);
        CustomDoCmd(link, kTagAdapterSerials, nullptr, 0);
    }
    site->SetCurOp(operation);
    m_host.Print(0, "Start %s", name.GetString());

    LPARAM evaluate = 1;
    // The programmer's socket error codes of the command, for the report.
    SktCodeReport codes;
    // Whether the operation's command reached the programmer, and whether
    // the job holds its sockets' countdown units (the adapters were
    // reconciled; a failed option download has given them back).
    bool reached = false, claimed = false;
    int r = ReconcileAdapters(operation);
    if (r == rcode::site::kCountdownUsedUp) {
        if (cfg.AutoEn != 0) m_ports->AutoNotifySite(site->strAlias);
        return rcode::kOk;
    }
    if (r != 0) {
        m_host.Print(0, "Update Adapter Active Failed");
        if (r == rcode::site::kNoActiveAdapter) {
            // Refused before the adapter area was rebuilt: the words are the
            // previous job's, and nothing of them may count again.
            site->ClearSktResults();
            uint32_t none[kMaxSiteSockets] = {};
            m_host.SetSktResult(none, kMaxSiteSockets);
            evaluate = 0;
        }
    } else {
        claimed = true;
        r = FetchSerialNumbers(operation);
        if (r == rcode::site::kSerialEnd) {
            if (cfg.AutoEn != 0) m_ports->AutoNotifySite(site->strAlias);
            return rcode::kOk;
        }
        if (r == 0) {
            if (cfg.SysLogEnable == 1) {
                CString record, event;
                BuildCmdEventJson(operation, record, false, nullptr);
                m_proj.m_sysLog.MakeEvent("StartDoCmd", record, event);
                if (!event.IsEmpty()) m_proj.m_sysLog.WriteLine(event);
                m_host.Print(0, "EventName %s, OutJson=%s", "StartDoCmd", record.GetString());
            }
            uint32_t busy[kMaxSiteSockets];
            for (uint32_t& w : busy) w = 1;
            m_host.SetSktResult(busy, kMaxSiteSockets);
            const uint64_t t0 = GetTickCount64();
            r = DoJobCmd(operation, link, codes);
            reached = r != rcode::link::kDetached;
            OpDuration d = DurationOf(GetTickCount64() - t0);
            AddOpTime(site->opTime[GetOpIndex(operation)], d, cfg.SecondMinus);
        }
    }
    if (r != 0 && !reached && claimed && IsLinkGone(*link)) {
        // Lost on the way (with the adapter questions or the serial
        // numbers): the chips the job was to run fail, as they do when the
        // programmer goes during the command itself, and under the same
        // code, the lost link's: they read as lost with their programmer,
        // not as a failure of unknown kind. The words the failed exchanges
        // left may have been cleared since.
        r = rcode::link::kReceiveFailed;
        uint32_t failed[kMaxSiteSockets];
        for (uint32_t& w : failed) w = 4;
        const uint8_t n = site->sktCount;
        if (n >= 1 && n <= kMaxSiteSockets) m_host.SetSktResult(failed, n);
    }
    if (IsLinkGone(*link)) m_host.LinkLost();

    m_ports->PelkorReportResult(r == 0);
    CountMesFailure(r != 0);
    if (r == 0) {
        m_host.Print(0, "%s pass", name.GetString());
    } else {
        m_host.Print(2, "%s failed, RtnCode:%d", name.GetString(), r);
        std::lock_guard<CCriticalSection> l(m_pollLock);   // the window edits the fields too
        if (site->testLoop[0] != 0 && site->testLoop[1] != 0) site->testLoop[0] = 0;
    }
    m_host.Print(0, "End %s", name.GetString());
    if (cfg.AutoEn != 0) m_ports->AutoNotifySite(site->strAlias);
    // Stored before the panel hears of the end, which may ask for it at once.
    m_lastResult = r;
    m_doneCodes = codes;
    m_doneCode = r;
    m_host.PostToPanel(TMSG_SITECMDDONE, 0, evaluate);
    return r;
}

bool CSiteJob::IsLinkGone(CPylonDev& link) { return link.IsDetached() || !link.IsConnected(); }

int CSiteJob::NotReached(SITEINFO& site, uint32_t operation)
{
    // The words the failed command left (result 4 on every socket) are
    // not results of chips: the sockets show nothing and nothing counts.
    site.ClearSktResults();
    uint32_t none[kMaxSiteSockets] = {};
    m_host.SetSktResult(none, kMaxSiteSockets);
    m_host.Print(2, "%s failed, %s", OpName(operation).GetString(), kNotConnectedText);
    m_host.LinkLost();
    m_host.PostToPanel(TMSG_SITECMDDONE, 0, 0);
    return rcode::site::kNoLink;
}

int CSiteJob::ReconcileAdapters(uint32_t operation)
{
    m_adapterEdit = 0;
    if (!m_site) return rcode::site::kNoActiveAdapter;
    SITEINFO& site = *m_site;
    int rc = 0;
    if (!m_proj.m_strProjName.IsEmpty()) {
        uint32_t mask = 0;
        int n = 0;
        for (int p = 0; p < site.sktCount && p < kMaxSiteSockets; ++p)
            if (site.SktActive(p) == 1) {
                mask |= 1u << p;
                ++n;
            }
        if (mask == 0) {
            m_host.Print(2, "Please enable at least one adapter first");
            return rcode::site::kNoActiveAdapter;
        }
        // Units for the active sockets: all of them, fewer, none left, or
        // no countdown at all (-1).
        const int granted = m_mng.ReturnCountdown(operation, n);
        if (granted == 0) {
            m_host.Print(2, "Countdown remain zero, Work completed, Limit count=%d",
                         int(m_mng.GetCountdown(operation).limit));
            return rcode::site::kCountdownUsedUp;
        }
        if (granted > 0 && granted < n) {
            m_proj.PrintLog(1, "Only %d adapters needed, Disable the unneeded automatically", granted);
            for (int p = kMaxSiteSockets - 1; p >= 0 && n > granted; --p) {
                if (!(mask & (1u << p))) continue;
                mask &= ~(1u << p);
                site.SetSktActive(p, 0);
                --n;
            }
        }
        if (mask != site.dwAdpEnMask) {
            if (site.dwProjDownloaded) {
                m_host.Print(0, "Adapters enable changes, Sync to the Programmer, Active:0x%02X", mask);
                // The site's own mask goes down; the project's stays as it is.
                rc = DownloadChipOption(site.Link().get(), m_proj, mask);
                if (rc != 0) {
                    m_host.Print(2, "Adapters enable changes, Download Chip Option failed, Ret=%d", rc);
                    m_mng.TakeCountdown(operation, n);
                }
            }
            // A mask the programmer did not take is not its mask: the next
            // job sends it again.
            if (rc == 0) site.dwAdpEnMask = mask;
        }
    }
    UpdateAdapterArea();
    return rc;
}

void CSiteJob::BuildCmdEventJson(uint32_t operation, CString& out, bool withResults, const int32_t* flags)
{
    const LinkRef held = m_site ? m_site->Link() : nullptr;
    if (!held) return;
    ::BuildCmdEventJson(held.get(), operation, out, withResults, flags, SktNumbering::Swapped);
}

void CSiteJob::CountMesFailure(bool failed)
{
    const CString manu = Cfg().GetMESManu();
    uint32_t* count = manu == "Dravo" ? &m_dravoRetry : manu == "Excel MES" ? &m_excelRetry : nullptr;
    if (!count) return;
    *count = failed ? *count + 1 : 0;
}

int CSiteJob::CheckMesRetry()
{
    const CMultiCfg& cfg = Cfg();
    const CString manu = cfg.GetMESManu();
    uint32_t count = 0;
    int limit = 0, delay = 0;
    if (manu == "Dravo") {
        count = m_dravoRetry;
        limit = cfg.MES.DravoTryWhenFailed;
        delay = cfg.MES.DravoDelay;
    } else if (manu == "Excel MES") {
        count = m_excelRetry;
        limit = cfg.MES.TryWhenFailed;
        delay = cfg.MES.Delay;
    } else {
        return rcode::kOk;
    }
    if (count == 0 || limit < 0 || count > uint32_t(limit)) return rcode::kOk;
    if (delay > 0) Sleep(uint32_t(delay) * 1000);
    m_host.Print(0, "MES Setting: Retry when failure occurs, RetryCnt=%d", int(count));
    return 1;
}

// ---- Automatic start

void CSiteJob::EnableAutoWorker(int on)
{
    std::lock_guard<std::mutex> l(m_autoLock);
    if (GetServerMode()) return;   // only remote jobs run in server mode
    // Switched off, the worker only stops polling: a poll under way may be
    // waiting for the programmer, and the caller (the window) never waits
    // for it. The worker thread itself goes with the job (StopAutoWorker).
    m_autoOn = on != 0;
    if (!on) return;
    m_testLoopSince = m_ticks ? m_ticks() : GetTickCount64();
    if (m_autoWorker.IsRunning()) return;
    m_pollQueued = false;
    if (!m_autoWorker.Start())
        PrintLog(2, "Automatic start worker: %s", m_autoWorker.GetLastErrorText().GetString());
}

void CSiteJob::StopAutoWorker()
{
    std::lock_guard<std::mutex> l(m_autoLock);
    m_autoOn = false;
    m_autoWorker.Stop();
}

int CSiteJob::TriggerAutoStart()
{
    // One poll waits at most: every poll queues the next, and a second
    // chain of polls would double the rate at which the link is asked.
    if (!m_pollQueued.exchange(true) && !m_autoWorker.Post(TMSG_AUTOSTARTPOLL)) m_pollQueued = false;
    return 1;
}

int CSiteJob::AutoWorkerProc(const MSG& msg, void* context)
{
    auto* job = static_cast<CSiteJob*>(context);
    // One poll per SensorInterval (at least 10 ms, so a zero setting does
    // not keep the handler's line busy).
    const int interval = job->Cfg().SensorInterval;
    Sleep(uint32_t(interval > 10 ? interval : 10));
    if (msg.message != TMSG_AUTOSTARTPOLL) return 0;
    job->m_pollQueued = false;
    // Switched off meanwhile: no poll until it is switched on again, which
    // queues the next one.
    if (!job->m_autoOn.load()) return 0;
    const int r = job->AutoPoll();
    if (r == 0 && job->m_autoOn.load()) job->TriggerAutoStart();
    if (r == rcode::kOperationFailed) {
        // A poll that could not reach the programmer: the panel shows it lost.
        SITEINFO* site = job->m_site;
        const LinkRef held = site ? site->Link() : nullptr;
        if (site && (!held || IsLinkGone(*held))) job->m_host.LinkLost();
    }
    return r;
}

void CSiteJob::ClearTestLoop(SITEINFO& site)
{
    std::lock_guard<CCriticalSection> l(m_pollLock);
    std::memset(site.testLoop, 0, sizeof site.testLoop);
}

int CSiteJob::PollTestLoop(SITEINFO& site)
{
    // enable, stop when failed, interval s, limit, count done. Real time
    // counts, however often the worker polls.
    const uint64_t now = m_ticks ? m_ticks() : GetTickCount64();
    if ((now - m_testLoopSince.load()) / 1000 < site.testLoop[2]) return 0;
    if (site.testLoop[4] != site.testLoop[3]) {
        ++site.testLoop[4];
        PrintLog(1, "TestLoop enable, Counter=%d/%d", int(site.testLoop[4]), int(site.testLoop[3]));
        m_testLoopSince = now;
        return rcode::site::kAutoStart;
    }
    site.testLoop[0] = 0;
    return 0;
}

int CSiteJob::PollChipStatus(CPylonDev* link)
{
    // A lost programmer is not asked: the poll ends.
    if (!link || IsLinkGone(*link)) return rcode::kOperationFailed;
    if (m_chipState.load() == 2) m_host.PostToPanel(TMSG_SITEICSTATE, kICStateWaiting, 0);
    CMDRESULT reply{};
    const int rc = DoCmd(kCmdChipStatus, link, nullptr, 0, &reply);
    int r = 0;
    if (rc < 0) {
        r = rcode::kOperationFailed;
    } else if (rc == 0) {
        if (reply.dwDataLen == 4 && reply.pData) {
            CSerial in(reply.pData, reply.dwDataLen);
            uint32_t status = 0;
            in >> status;
            r = OnChipStatus(status);
        } else {
            r = rcode::kOperationFailed;
        }
    }
    FreeCmdResult(&reply);
    return r;
}

int CSiteJob::OnChipStatus(uint32_t status)
{
    if (status & kChipsReady) {
        PrintLog(1, "All ic is ready");
        m_chipState = 1;
    } else if (status & kChipsOut) {
        PrintLog(1, "All ic is out");
        m_chipState = 2;
    }
    if (m_chipState.load() == 2) {
        const CString manu = Cfg().GetMESManu();
        if (manu == "Dravo") m_dravoRetry = 0;
        else if (manu == "Excel MES") m_excelRetry = 0;
        m_host.PostToPanel(TMSG_SITEICSTATE, kICStateNoChip, 0);
    }
    return (status & kStartDue) ? rcode::site::kAutoStart : rcode::kOk;
}

int CSiteJob::StartICDetect()
{
    SITEINFO* site = m_site;
    if (!site || site->dwProjDownloaded == 0) return 0;
    {
        // A load may be writing the options: the flag is read under the
        // project's lock, on the job's worker (or a download already holding
        // it), never on the GUI thread.
        std::shared_lock<CProjUseLock> use(m_proj.m_useLock);
        if (!(m_proj.m_options.m_flags & kOptionChipDetect)) return 0;
    }
    const LinkRef held = site->Link();
    uint8_t param[4];
    for (int i = 0; i < 4; ++i) param[i] = uint8_t(m_operation >> (8 * i));
    const int r = CustomDoCmd(held.get(), kTagChipDetect, param, sizeof param);
    m_chipState = 2;
    return r;
}

int CSiteJob::PostICDetect()
{
    // The project's chip-detect option is checked by the worker, which may
    // wait for a load; the GUI thread only posts.
    SITEINFO* site = m_site;
    if (!site || site->dwProjDownloaded == 0) return 0;
    if (!m_worker.IsRunning() && !m_worker.Start()) return 0;
    return m_worker.Post(TMSG_STARTICDETECT) ? 1 : 0;
}

int CSiteJob::AutoPoll()
{
    int r = 0;
    {
        std::lock_guard<CCriticalSection> l(m_pollLock);
        SITEINFO* site = m_site;
        // Nothing to start while no project is there or a job runs.
        if (!site || site->dwProjDownloaded == 0 || m_evaluating.load() || site->jobsRunning.load() != 0 ||
            !m_host.StartAllowed())
            return 0;
        if (site->testLoop[0] != 0) r = PollTestLoop(*site);
        if (r != rcode::site::kAutoStart) {
            const LinkRef held = site->Link();
            CPylonDev* link = held.get();
            if (Cfg().AutoEn != 0) {
                if (!link || !link->IsConnected()) return rcode::kOperationFailed;
                uint8_t hasStatus = 0, mask = 0;
                const int ready = m_mng.AutoGetReadySockets(site->strAlias, &hasStatus, &mask);
                if (ready == 1) {
                    PrintLog(1, "Automatic: Find %s Ready", site->strAlias.GetString());
                    if (hasStatus == 1) SetAdapterEnable(link, mask);
                    r = rcode::site::kAutoStart;
                } else if (ready != 0) {
                    r = rcode::kOperationFailed;
                }
            } else {
                r = PollChipStatus(link);
            }
            if (r == 0 && CheckMesRetry() == 1) r = rcode::site::kAutoStart;
        }
    }
    if (r == rcode::site::kAutoStart) {
        m_host.Print(0, "Start doing command automatically");
        m_host.PostToPanel(WM_COMMAND, IDC_SITE_START, 0);
    }
    return r;
}

// ---- Sounds

void CSiteJob::StartSoundWorker() { m_sound.Start(); }

int CSiteJob::OnMciNotify(WPARAM wParam, LPARAM lParam) { return m_sound.OnMciNotify(wParam, lParam); }

void CSiteJob::PostSound(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A partner that takes the sounds (a test's recorder) has them first.
    if (!m_ports->PostSound(message, wParam, lParam)) m_sound.Post(message, wParam, lParam);
}
