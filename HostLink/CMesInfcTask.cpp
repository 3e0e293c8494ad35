// Production: the project start and stop, the task worker with its three
// modes and stop rules, the socket-enable decisions, and the automation
// application's side of the sites (its commands and HostLink's messages).
#include "CMesInfc.h"

#include "CDlgConnectorCtl.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/TimeUtil.h"

#include <strings.h>

namespace {
// MesStartProject posts this once per run and TaskProc acts on no other message.
constexpr UINT kMsgTaskWorker = 0x701;
constexpr uint32_t kAllIcReady = 0x100000;
constexpr uint32_t kAllIcRemoved = 0x10000;
// Either bit alone marks a chip as ready; StartJobIfReady tests them in addition to kAllIcReady.
constexpr uint32_t kIcReadyBits = 0x1000 | 0x100;
constexpr int kProjInsertionModeBit = 1 << 2;
// The site-ready message has room for this many sites.
constexpr int kMaxAutoSites = 32;
constexpr const char* kAutoAppNotReady = "请确认自动化软件已经运行，并且处于HostLink模式下";

// Exchanges sockets 1 to 4 with 5 to 8, for a site mounted the other way round: 0x1F becomes 0xF1.
// Applying it twice gives the first value back.
uint8_t SwapNibbles(uint8_t v) { return uint8_t((v << 4) | (v >> 4)); }
} // namespace

const char* CMesInfc::JobMode()
{
    // The default is written into the project information itself, so later readers see "Program"
    // too. The returned pointer belongs to that string and holds until the string changes.
    CString& mode = m_projInfo.text[7];
    if (mode.IsEmpty()) mode = "Program";
    return mode.GetString();
}

// ---------------------------------------------------------------- start and stop

int CMesInfc::MesStartProject()
{
    MesLog("Call MesStartProject");
    int ret = 0;
    auto fail = [&] {
        MesLog("MesStartProject Failed");
        MesLog("MesStartProject End Ret=%d", 0);
        return 0;
    };
    bool noSites;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        noSites = m_sites.empty();
    }
    if (noSites) {
        MesLog("Please Connect One Site First At Least");
        return fail();
    }
    MesLog("m_ProjInfoExt.strFuncMode:%s, isEmpty:%d", m_projInfo.text[7].GetString(),
           m_projInfo.text[7].IsEmpty() ? 1 : 0);
    // The extended information is fetched just when no mode is known yet, so a mode already set is
    // kept.
    if (m_projInfo.text[7].IsEmpty()) {
        MesLog("Enter MesStartProject strFuncMode");
        if (GetProjectInfoExt() != 0) {
            MesLog("Get Project Extend Information Failed");
            return fail();
        }
        // The mode given with QJ_LoadProjectWithLot serves when the project
        // names none.
        if (m_projInfo.text[7].IsEmpty()) m_projInfo.text[7] = m_funcMode;
    }
    // The serials are collected during the reset so that the device requests below can run without
    // m_sitesLock.
    std::vector<std::string> devSNs;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        for (MesSiteInfo& s : m_sites) {
            // The reset clears what belongs to one run. The initialised flag, the alias and the
            // failure limit are left alone, because they do not come from the run.
            s.busy = s.adapterMaskDirty = s.chipReady = s.insertionRequested = false;
            s.autoQueryCount = 0;
            s.presentMask = s.enableMask = s.stoppedMask = s.passTotal = s.failTotal = s.chipEnable = 0;
            s.socketCount = kMesMaxSockets;
            for (MesSktInfo& k : s.skt) {
                // Placeholder values, -1 here and all ones for the UID, that stay visible until
                // TagAdapterInfo and TagAdapterUID store what the device reports.
                k.limited = -1;
                k.current = 0;
                k.errCode = k.passCnt = k.failCnt = k.consecutiveFail = 0;
                k.statusQueue.clear();
                k.adapterUid = ~uint64_t(0);
            }
            devSNs.push_back(s.devSN);
        }
    }
    int failed = 0;
    for (const std::string& sn : devSNs) {
        if (GetSiteAllSktInfo(sn, 0x20000401) != 0) {
            std::string alias;
            {
                std::lock_guard<std::mutex> l(m_sitesLock);
                if (MesSiteInfo* s = FindSite(sn)) alias = s->alias;
            }
            MesLog("Site[%s] GetSiteAllSktInfo Failed", alias.c_str());
            ++failed;
        }
    }
    // One site that answers is enough to go on: with three sites, two failures are just logged and
    // the third ends the start.
    if (failed == int(devSNs.size())) {
        MesLog("[Error] GetAllSitesSktInfo All Failed ");
        return fail();
    }
    MesLog("Project AdapterOrg ===0x%X", unsigned(m_projInfo.adapterOrg));
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        // Each site starts from the project's own socket mask; RefreshAdapterEn later narrows it
        // to the sockets that are present and not stopped.
        for (MesSiteInfo& s : m_sites) s.enableMask = uint32_t(m_projInfo.adapterOrg);
    }

    m_insertionMode = (m_projInfo.projFlags & kProjInsertionModeBit) != 0;
    if (m_cfg.automaticEn != 1)
        MesLog(m_insertionMode ? "InsertionMode is Enable in Project" : "InsertionMode is Disable in Project");
    // An automaticEn of 1 always gives Automatic. For other values the project's insertion flag
    // decides: without it the mode is Manual, with it 0 gives Programmer and the rest Automatic.
    if (m_cfg.automaticEn != 1 && !m_insertionMode)
        m_taskMode = TaskMode::Manual;
    else if (m_cfg.automaticEn == 0)
        m_taskMode = TaskMode::Programmer;
    else
        m_taskMode = TaskMode::Automatic;
    // Sampled once per start, so the worker and the stop rule keep to the same partner for the
    // whole run.
    m_taskHandler = m_taskMode == TaskMode::Automatic && HandlerActive();

    if (m_taskMode == TaskMode::Manual) {
        // In manual mode a failure here does not prevent the start, unlike in programmer mode
        // below.
        DisableAdpNoSocketFromSite();
        MesLog("Manual Working");
    } else if (m_taskMode == TaskMode::Automatic) {
        MesLog("Automatic is Enable, Using Automatic for Insertion Check");
        // The handler gets its task before the worker starts, so a refusal ends the start with no
        // thread running.
        if (m_taskHandler && m_handleMng.AutoEn() == 1 && HandToHandler() != 0) return fail();
    } else {
        MesLog("Automatic is Disable, Using Programmer for Insertion Check");
        if (DisableAdpNoSocketFromSite() != 0) {
            MesLog("DisableAdpNoSocketFromSite Failed");
            return fail();
        }
        AutoSensorSetup();
    }

    // One worker serves one project at a time, and both would share m_stopRequest and the site
    // records. The box tells the user that the worker is still running and to try again shortly.
    if (m_taskWorker.IsRunning()) {
        ShowMessageBox("工作线程正在执行中，请稍候再次请求", "", MB_OK);
        MesLog("StartProject CreateThread Failed");
        return fail();
    }
    m_taskWorker.m_handler = &CMesInfc::TaskProc;
    m_taskWorker.m_context = this;
    if (!m_taskWorker.Start()) {
        MesLog("StartProject CreateThread Failed");
        return fail();
    }
    // Cleared before the message is posted, or a request left over from an earlier stop would end
    // the new run in its first pass.
    m_stopRequest = 0;
    m_taskWorker.Post(kMsgTaskWorker);

    // Needed just when the automation application itself places the chips; with a handler plug-in
    // HandToHandler has already passed on the sites.
    if (m_taskMode == TaskMode::Automatic && m_cfg.automaticEn == 1 && !m_taskHandler && InitAutoEnv() != 0) {
        MesLog("InitAutoEnv Failed");
        return fail();
    }
    ret = 1;
    MesLog("MesStartProject End Ret=%d", ret);
    return ret;
}

int CMesInfc::HandToHandler()
{
    MesLog("开始启动Handler执行芯片放入操作...");
    HandlerTask task;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        // A site that is not initialised is still listed, with a mask of 0, so the handler knows
        // of it but has no socket there to fill.
        for (const MesSiteInfo& s : m_sites)
            task.sites.push_back({s.devSN, s.alias, s.initialised ? s.presentMask : 0u});
    }
    task.projPath = m_projectPath;
    task.chipName = m_projInfo.text[1].str();
    task.manufacturer = m_projInfo.text[3].str();
    task.package = m_projInfo.text[5].str();
    task.adapter = m_projInfo.text[2].str();
    task.checkSum = m_projInfo.text[0].str();
    // Runs outside the lock on the copied task. Zero means success, and MesStartProject gives up
    // on any other value.
    const int r = m_handleMng.StartTask(task);
    MesLog(r == 0 ? "启动Handler执行芯片放入操作成功" : "启动Handler执行芯片放入操作失败");
    return r;
}

int CMesInfc::AutoSensorSetup()
{
    std::vector<std::pair<std::string, std::string>> sites;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        for (const MesSiteInfo& s : m_sites)
            if (s.initialised) sites.emplace_back(s.devSN, s.alias);
    }
    int ok = 0;
    for (const auto& [sn, alias] : sites) {
        if (SetAutoSensorDevCmd(sn) == 0) {
            ++ok;
            continue;
        }
        MesLog("SN[%s] Set AutoSensor Failed", alias.c_str());
        std::lock_guard<std::mutex> l(m_sitesLock);
        // A site that refuses the command counts as not initialised from here on, so
        // RefreshAdapterEn turns it down and StopInput no longer considers its queries.
        if (MesSiteInfo* s = FindSite(sn)) s->initialised = 0;
    }
    // Also true when no site was initialised to begin with, as then no command was sent.
    if (ok == 0) {
        MesLog("ALL Set AutoSensor Failed");
        return -1;
    }
    return 0;
}

int CMesInfc::MesStopProject()
{
    MesLog("Call MesStopProject");
    if (m_taskWorker.IsRunning()) {
        // The worker first lets running jobs end, and under automation perhaps a requested
        // insertion check, so this call can block for as long as those take.
        m_stopRequest = 1;
        // The worker clears the request as its last step; it also ends by
        // itself when the server is gone.
        while (m_stopRequest.load() && m_taskWorker.IsRunning()) Sleep(300);
        // Ends the thread after the worker has left its loop, so the next MesStartProject finds it
        // free. Without a running worker the whole step is skipped and the call still gives 1.
        m_taskWorker.Stop();
    }
    MesLog("Call MesStopProject End");
    return 1;
}

// ---------------------------------------------------------------- enables

int CMesInfc::DisableAdpNoSocketFromSite()
{
    std::vector<std::pair<std::string, std::string>> sites;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        for (const MesSiteInfo& s : m_sites) sites.emplace_back(s.devSN, s.alias);
    }
    int failed = 0;
    for (const auto& [sn, alias] : sites) {
        if (RefreshAdapterEn(sn) != 0) {
            MesLog("Disable Site[%s] SktEn Failed", alias.c_str());
            ++failed;
        }
    }
    // Fails just when no site could be set. An empty site list also gives -1, since 0 failures
    // then equal 0 sites.
    return failed == int(sites.size()) ? -1 : 0;
}

int CMesInfc::RefreshAdapterEn(const std::string& devSN)
{
    std::string alias;
    bool initialised = false;
    {
        // Takes what the checks need and lets go of the lock, because the requests that follow
        // must not run under it.
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(devSN);
        if (!s) return -1;
        alias = s->alias;
        initialised = s->initialised != 0;
    }
    if (!initialised) {
        MesLog("Site[%s] Site Had Not Init Yet, Can't Disable SKT", alias.c_str());
        return -1;
    }
    int r = 0;
    // Without automation the socket data is read from the site each time, so adapters changed by
    // hand are noticed before the mask is built.
    if (m_cfg.automaticEn == 0) r = GetSiteAllSktInfo(devSN, 0x20000401);
    if (r == 0) {
        const int config = AdpEnConfigMask(alias);
        std::lock_guard<std::mutex> l(m_sitesLock);
        // Looked up again because the lock was free in between, so the earlier pointer cannot be
        // relied on.
        MesSiteInfo* s = FindSite(devSN);
        if (!s) return -1;
        // Present sockets within the count, less the stopped ones. With presentMask 0x0F, 8
        // sockets and stoppedMask 0x02 this is 0x0D; a configured mask of 0x05 then leaves 0x05.
        uint32_t mask = s->presentMask & ((1u << s->socketCount) - 1) & ~s->stoppedMask;
        // A negative value means there is no configured mask for this alias, so the sockets are
        // not narrowed further.
        if (config >= 0) {
            mask &= uint32_t(config);
            MesLog("%s Site Used The Config, Value Is 0x%02X", alias.c_str(), unsigned(config));
        }
        if (mask == 0 && s->adapterMaskDirty) {
            // Every present socket is out: nothing is left to enable.
            s->enableMask = 0;
        } else if (mask != 0 && (mask != s->enableMask || s->adapterMaskDirty)) {
            // Sent just for a changed mask or after a stop, which spares the site a command in
            // each pass. The record is updated only if the site accepts it, so a failure is tried
            // again on the next call.
            r = SetAdapterEn(devSN, mask);
            if (r == 0) {
                s->enableMask = mask;
                s->adapterMaskDirty = false;
            }
        }
        if (r == 0) return 0;
    }
    MesLog("Site[%s] Disable Site's SKT Fail", alias.c_str());
    return r;
}

// ---------------------------------------------------------------- worker

int CMesInfc::TaskProc(const MSG& msg, void* context)
{
    // The whole project run takes place inside the handling of this one message; TaskProc returns
    // when the run is over.
    if (msg.message != kMsgTaskWorker) return 0;
    static_cast<CMesInfc*>(context)->ProjectTaskWorker();
    return 1;
}

// Decides from the snapshot alone, without locks or device access, what a stop request does. The
// order of the cases matters: the first one covers a query that has already come in and must win
// over the later ones for automaticEn 1.
StopDecision CMesInfc::StopRule(const StopRuleInput& in)
{
    StopDecision d;
    // The application asks for an insertion check in two queries. While a site has had just the
    // first, or its check has not finished, the run goes on; after that it ends.
    if (in.automatic && in.electricInsertionCheck == 1 && in.insertionRequested && !in.handler) {
        if (!in.firstQueriedOnce.empty() || in.insertionPending)
            d.action = StopAction::Wait;
        else
            d = {StopAction::End, "Customer Stop Project Automatic ElectricCheckEN, Quit"};
    } else if (in.automaticEn == 0 || (in.automaticEn == 1 && in.electricInsertionCheck == 0)) {
        // Without automation, or with automation but no electric check, there is nothing to wait
        // for and the run ends at once.
        d = {StopAction::End, "Customer Stop Project, Quit"};
    } else if (in.automaticEn == 1 && in.electricInsertionCheck == 1 && in.handler) {
        // With a handler the end is put off while a site is busy, and the next pass asks again.
        if (in.busyAlias.empty()) d = {StopAction::End, "正式退出任务执行"};
    } else if (in.automaticEn == 1 && in.electricInsertionCheck == 1) {
        // Reached when the check is configured but no query has come in yet. The run continues so
        // that the application can still ask.
        d.action = StopAction::GoOnAfterSleep;
    }
    return d;
}

StopRuleInput CMesInfc::StopInput()
{
    StopRuleInput in;
    in.automatic = m_taskMode == TaskMode::Automatic;
    in.automaticEn = m_cfg.automaticEn;
    in.electricInsertionCheck = m_cfg.electricInsertionCheck;
    in.handler = m_taskHandler;
    // This flag covers the whole run: OnQueryICStatus sets it and the start of a programming job
    // clears it. The site's own insertionRequested, used below, goes off once its check has been
    // sent.
    in.insertionRequested = m_insertionRequested.load() != 0;
    std::lock_guard<std::mutex> l(m_sitesLock);
    for (const MesSiteInfo& s : m_sites) {
        // A count of exactly 1 means that the second query is still to come. The first such site
        // is kept by serial, for the log and for the rule.
        if (in.firstQueriedOnce.empty() && s.initialised && s.autoQueryCount == 1) in.firstQueriedOnce = s.devSN;
        if (s.insertionRequested && !s.insertionDone) in.insertionPending = true;
        if (in.busyAlias.empty() && s.busy) in.busyAlias = s.alias;
    }
    return in;
}

// Closes jobs whose results can no longer arrive. Each enabled socket of a busy site counts as one
// failure: an enableMask of 0x05 adds 2 to failTotal. Clearing busy lets the worker's final wait
// end.
void CMesInfc::FailBusySites()
{
    std::lock_guard<std::mutex> l(m_sitesLock);
    for (MesSiteInfo& s : m_sites) {
        if (!s.busy) continue;
        for (int j = 0; j < s.socketCount && j < kMesMaxSockets; ++j) {
            if (!((s.enableMask >> j) & 1)) continue;
            ++s.skt[j].failCnt;
            ++s.failTotal;
        }
        MesLog("SN[%s] Job Lost With The Server, Counted Failed", s.alias.c_str());
        s.busy = false;
    }
}

void CMesInfc::ProjectTaskWorker()
{
    m_insertionRequested = 0;
    m_appStepCalls = 0;
    const char* endText = nullptr;
    bool skipInterval = false;
    while (!endText) {
        // Paces the passes. The wait is left out after StopAction::Wait, which has already slept a
        // second, and a negative setting counts as 0.
        if (!skipInterval) Sleep(DWORD(m_cfg.intervalQuery > 0 ? m_cfg.intervalQuery : 0));
        skipInterval = false;
        // Without the server no job can start or end.
        if (m_closing.load() || !m_dlg || !m_dlg->Ctl().ServerRunning()) {
            endText = "MultiPylon Exited, Stop Project";
            break;
        }
        ProjectTaskPass();
        if (m_stopRequest.load()) {
            // Taken once, so that the log lines and the decision below judge the same state even
            // while messages keep changing the sites.
            const StopRuleInput in = StopInput();
            if (in.automatic && in.electricInsertionCheck == 1 && in.insertionRequested && !in.handler &&
                !in.firstQueriedOnce.empty())
                MesLog("[%s]Wait AutoApp Query To Do InsetionCheck At Second Time", in.firstQueriedOnce.c_str());
            if (in.automaticEn == 1 && in.electricInsertionCheck == 1 && in.handler) {
                MesLog("Customer Stop Project, Quit");
                if (!in.busyAlias.empty()) MesLog("SN[%s]正在执行任务，不能退出!", in.busyAlias.c_str());
            }
            const StopDecision d = StopRule(in);
            switch (d.action) {
            // Here continue belongs to the while loop, which ends because endText is now set; the
            // check for disabled sites is skipped.
            case StopAction::End: endText = d.endText; continue;
            case StopAction::Wait:
                Sleep(1000);
                MesLog("ProjectTask Stop Is Set, But Need Wait InsCheck To Be Done");
                skipInterval = true;
                continue;
            case StopAction::GoOnAfterSleep:
                MesLog("AutomaticEN and ElectricInsertionCheck is Configured, Wait Automatic Send Command To do "
                       "ElectricInsertionCheck");
                Sleep(1000);
                // Leaves the switch but not the loop, so the check for disabled sites still
                // applies and can end the run.
                break;
            case StopAction::GoOn: break;
            }
        }
        // When the stop rule has taken out each socket of each site, no job can start again, so
        // the run ends without a stop request.
        bool allDisabled = true;
        {
            std::lock_guard<std::mutex> l(m_sitesLock);
            for (const MesSiteInfo& s : m_sites)
                if (s.enableMask != 0) allDisabled = false;
        }
        if (allDisabled) endText = "All Sites Disabled, Stop Project Automatically";
    }
    MesLog("%s", endText);
    // No new job starts from here on, but those already sent still report. HandleJobResult and
    // HandleInsertionResult clear busy, so the counts are complete before the worker ends.
    for (;;) {
        bool busy = false;
        {
            std::lock_guard<std::mutex> l(m_sitesLock);
            for (const MesSiteInfo& s : m_sites) busy = busy || s.busy;
        }
        if (!busy) break;
        if (m_closing.load() || !m_dlg || !m_dlg->Ctl().ServerRunning()) {
            MesLog("MultiPylon Exited While Waiting Jobs");
            FailBusySites();
            break;
        }
        Sleep(200);
    }
    MesLog("=====Project Task Worker Stop Running========");
    // Must stay last: MesStopProject waits for this value and then ends the thread.
    m_stopRequest = 0;
}

void CMesInfc::ProjectTaskPass()
{
    // The steps below lock m_sitesLock themselves and talk to the device, so the pass walks over
    // copied serials.
    std::vector<std::string> sites;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        for (const MesSiteInfo& s : m_sites) sites.push_back(s.devSN);
    }
    for (const std::string& sn : sites) {
        // Goes by automaticEn and not by the task mode, so manual and programmer runs without
        // automation both take ProgrammerStep.
        if (m_cfg.automaticEn == 0) {
            bool busy;
            {
                std::lock_guard<std::mutex> l(m_sitesLock);
                MesSiteInfo* s = FindSite(sn);
                if (!s) continue;
                busy = s->busy;
            }
            if (busy) {
                if (m_stopRequest.load()) return;
                continue;
            }
            ProgrammerStep(sn);
            if (m_stopRequest.load()) return;
        } else if (m_taskHandler) {
            HandlerStep(sn);
            if (m_stopRequest.load()) {
                MesLog("Caller request to Stop Project");
                return;
            }
        } else {
            ApplicationStep(sn);
            // When the electric check is configured, a stop request does not cut the pass short:
            // the remaining sites may still owe the application an insertion check.
            if (m_stopRequest.load() && m_cfg.electricInsertionCheck == 0) {
                MesLog("Caller request to Stop Project");
                return;
            }
        }
    }
}

void CMesInfc::ProgrammerStep(const std::string& sn)
{
    int r = 0;
    // Repeated in each pass, since in insertion mode the sockets in use may change between two
    // jobs.
    if (m_insertionMode) r = RefreshAdapterEn(sn);
    uint32_t status = 0;
    if (r == 0) r = QueryStatus(sn, &status);
    if (r != 0) {
        {
            std::lock_guard<std::mutex> l(m_sitesLock);
            // A failed refresh or query counts as a failure of each socket. A site that stays
            // silent thus reaches the failure limit, gets disabled and no longer keeps the run
            // alive.
            if (MesSiteInfo* s = FindSite(sn))
                for (int j = 0; j < kMesMaxSockets; ++j) StopWhenFailCntCheck(*s, j);
        }
        MesLog("QueryStatusError");
        return;
    }
    // A stop may have come in during the query; no new job is started then.
    if (m_stopRequest.load()) return;
    StartJobIfReady(sn, status);
}

void CMesInfc::StartJobIfReady(const std::string& sn, uint32_t w)
{
    std::string alias;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s) return;
        alias = s->alias;
    }
    bool ready = false;
    if (w & kAllIcReady) {
        MesLog("SN[%s] All IC Ready", alias.c_str());
        ready = true;
    } else if (w & kAllIcRemoved) {
        MesLog("SN[%s] All IC Removed", alias.c_str());
    }
    // Tested on its own, so these bits win over the removed bit: 0x10000 alone starts nothing,
    // while 0x11000 logs the removal and still starts a job.
    if (w & kIcReadyBits) ready = true;
    if (!ready) return;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s || s->busy) return;
        const int n = s->socketCount < kMesMaxSockets ? s->socketCount : kMesMaxSockets;
        // Just the sockets the site really has count: with 4 sockets an enableMask of 0xF0 leaves
        // nothing to run, and no job is sent.
        if ((s->enableMask & ((1u << n) - 1)) == 0) return;
    }
    SendJob(sn, JobMode());
}

int CMesInfc::SendJob(const std::string& sn, const char* command)
{
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s) return -1;
        // Set before DoJob, because the result may arrive before DoJob returns. Setting it
        // afterwards could overwrite the cleared flag and leave the site busy for good.
        s->busy = true;
    }
    const int r = DoJob(sn, command);
    if (r != 0) {
        std::lock_guard<std::mutex> l(m_sitesLock);
        // A job that was not accepted brings no result, so the flag has to be taken back here.
        if (MesSiteInfo* s = FindSite(sn)) s->busy = false;
    }
    return r;
}

void CMesInfc::ApplyChipMask(const std::string& sn)
{
    uint32_t chip = 0, enable = 0;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s) return;
        chip = s->chipEnable;
        enable = s->enableMask;
    }
    MesLog("Automatic ChipIn=0x%02X, AdapterEn=0x%02X", chip, enable);
    // The mask is sent just when the chips differ from the sockets now enabled. The recorded
    // enableMask is left as it is; the job's result updates it socket by socket.
    if (chip != enable) {
        MesLog("Reset AdapterEn To Site...");
        SetAdapterEn(sn, chip);
    }
}

void CMesInfc::HandlerStep(const std::string& sn)
{
    std::string alias;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s || s->busy) return;
        alias = s->alias;
    }
    int status = 0;
    // Just an answer of 1 means that chips are ready. Any other leaves the site for the next pass,
    // which asks again.
    if (m_handleMng.QueryICReady(alias, &status) != 1) return;
    uint32_t chip;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s) return;
        // Chips count only where an adapter is present: presentMask 0x0F with status 0x33 gives
        // 0x03.
        s->chipEnable = s->presentMask & uint32_t(status);
        chip = s->chipEnable;
    }
    ApplyChipMask(sn);
    m_insertionRequested = 0;
    if (SendJob(sn, JobMode()) == 0) {
        MesLog("SN[%s]Auto Start Do Job ChipEn=0x%02X", alias.c_str(), chip);
        std::lock_guard<std::mutex> l(m_sitesLock);
        if (MesSiteInfo* s = FindSite(sn)) s->chipReady = false;
    }
}

void CMesInfc::ApplicationStep(const std::string& sn)
{
    std::string alias;
    bool chipReady, insertion;
    uint32_t chip;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        MesSiteInfo* s = FindSite(sn);
        if (!s) return;
        // The counter is shared by all sites, so this line appears on every 51st call, not once
        // per site.
        if (++m_appStepCalls > 50) {
            MesLog("SiteAutoDoJob CheckJob JobDoing:%d,ChipRead:%d", s->busy ? 1 : 0, s->chipReady ? 1 : 0);
            m_appStepCalls = 0;
        }
        if (s->busy) return;
        alias = s->alias;
        chipReady = s->chipReady;
        insertion = s->insertionRequested;
        chip = s->chipEnable;
    }
    // Chips ready for programming go before a requested insertion check, which then waits for a
    // later pass.
    if (chipReady) {
        MesLog("%s ChipReady, Start to do Job, ChipEnAuto:0x%02X", alias.c_str(), chip);
        ApplyChipMask(sn);
        m_insertionRequested = 0;
        if (SendJob(sn, JobMode()) == 0) {
            MesLog("SN[%s]Auto Start Do Job ChipEn=0x%02X", alias.c_str(), chip);
            std::lock_guard<std::mutex> l(m_sitesLock);
            if (MesSiteInfo* s = FindSite(sn)) s->chipReady = false;
        }
    } else if (insertion) {
        MesLog("[%s]AutoQueryICStatus Reset AdapterEn=0x%X", alias.c_str(), 255u);
        // All eight positions are switched on so that the check can look at each of them,
        // including those disabled by earlier results.
        SetAdapterEn(sn, 0xFF);
        {
            std::lock_guard<std::mutex> l(m_sitesLock);
            if (MesSiteInfo* s = FindSite(sn)) s->enableMask = 0xFF;
        }
        MesLog("[%s]AutoQueryICStatus DoInsertionCheck", alias.c_str());
        if (SendJob(sn, "InsertionCheck") != 0) {
            MesLog("SN[%s] Start Do Job InsertionCheck Fail", alias.c_str());
        } else {
            std::lock_guard<std::mutex> l(m_sitesLock);
            // Cleared just when the job was accepted; after a failure the request stays and the
            // next pass tries again.
            if (MesSiteInfo* s = FindSite(sn)) s->insertionRequested = false;
        }
    }
}

// ---------------------------------------------------------------- automation application

int CMesInfc::InitAutoEnv()
{
    SitesAutoMapList pairs;
    if (ParseSitesAutoMap(m_cfg.sitesAutoMap.str(), pairs) != 0) {
        MesLog("Get GetSiteAutoMap Failed");
        return -1;
    }
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        for (const auto& [alias, number] : pairs) {
            bool set = false;
            for (MesSiteInfo& s : m_sites) {
                // Aliases match without regard to case, and the first site that matches takes the
                // number. A pair without a site is logged and the others still apply.
                if (::strcasecmp(s.alias.c_str(), alias.c_str()) != 0) continue;
                s.autoIndex = uint8_t(number);
                set = true;
                break;
            }
            if (!set) MesLog("SetSiteAutoIdx Failed");
        }
    }
    // The sites are announced after the numbers are assigned, because TellAutoSiteReady places
    // each site by its autoIndex.
    if (TellAutoSiteReady() != 0) {
        MesLog("%s", kAutoAppNotReady);
        ShowMessageBox(kAutoAppNotReady, "", MB_OK);
        return -1;
    }
    return 0;
}

uint8_t CMesInfc::Swapped(uint8_t mask, const char* what)
{
    (void)what;
    if (m_swapSkt) {
        MesLog("SKT Position Swap");
        return SwapNibbles(mask);
    }
    MesLog("SKT Position Not Swap");
    return mask;
}

int CMesInfc::SendToAutoApp(uint8_t command, const std::vector<uint8_t>& data, const char* name,
                            std::string& failure)
{
    char b[1400];
    failure.clear();
    // Does not wait for a message already under way but fails at once. This exit comes before the
    // connection is touched, so there is nothing to close or unlock.
    if (!m_tcp.TryLockClient()) {
        failure = "Connect To Auto App Fail,ErrMsg=Busy";
        return -1;
    }
    if (!m_tcp.Ready()) {
        std::snprintf(b, sizeof b, "NotReady:%s\r\n", m_tcp.LastError().c_str());
        failure = b;
    } else if (m_tcp.ConnectAutoApp() != 0) {
        std::snprintf(b, sizeof b, "Connect To Auto App Fail,ErrMsg=%s", m_tcp.LastError().c_str());
        failure = b;
    } else if (m_tcp.SendPack(command, data) != 0) {
        std::snprintf(b, sizeof b, "Send %s Fail, ErrMsg=%s", name, m_tcp.LastError().c_str());
        failure = b;
    } else {
        // Starts as an error value, so an answer that leaves the code unset is not taken for
        // success. Both a return of 1 and a code of 0 are needed.
        uint8_t code = 0xFF;
        const int r = m_tcp.ReceiveAck(&code);
        if (r != 1 || code != 0) {
            std::snprintf(b, sizeof b, "Get %s Ack Fail,Ret=%d,ErrCode=%d,ErrMsg=%s", name, r, code,
                          m_tcp.LastError().c_str());
            failure = b;
        }
    }
    // Each message uses its own connection, closed here after success and failure alike. The
    // client stays locked through the pause, so the next message starts at least 100 ms after the
    // close.
    m_tcp.CloseClient();
    Sleep(100);
    m_tcp.UnlockClient();
    return failure.empty() ? 0 : -1;
}

int CMesInfc::TellAutoSiteReady()
{
    MesLog("\r\nTellAutoSiteReady");
    const int count = m_cfg.maxSiteNum > kMaxAutoSites ? kMaxAutoSites : m_cfg.maxSiteNum;
    std::vector<uint8_t> data(size_t(count), 0);
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        for (int k = 0; k < count; ++k) {
            for (const MesSiteInfo& s : m_sites) {
                // Application numbers start at 1 and the bytes at 0: a site with autoIndex 3 fills
                // data[2]. Numbers without a site, and sites that are not initialised, are sent as
                // 0.
                if (s.autoIndex != k + 1) continue;
                if (s.initialised) {
                    data[size_t(k)] = uint8_t(s.presentMask);
                    MesLog("Site[%s] EnvInit Ready, Adapter Input=0x%02X", s.alias.c_str(), s.presentMask & 0xFF);
                } else {
                    MesLog("Site[%s] EnvInit Fail, Tell AutoApp Not Ready", s.alias.c_str());
                }
                data[size_t(k)] = Swapped(data[size_t(k)], "PD63");
                break;
            }
        }
    }
    std::string failure;
    if (SendToAutoApp(CHostLinkTcp::kSiteReady, data, "PD63", failure) != 0) {
        MesLog("[Error]%s", failure.c_str());
        return -1;
    }
    return 0;
}

int CMesInfc::AutoSetResult(uint8_t autoIndex, uint8_t passMask)
{
    // The site number and one bit per passed socket, so a failed socket and an unused one look the
    // same. With swapping on, a passMask of 0x05 goes out as 0x50.
    const std::vector<uint8_t> data{autoIndex, Swapped(passMask, "PD67")};
    std::string failure;
    if (SendToAutoApp(CHostLinkTcp::kSetResult, data, "PD67", failure) != 0) {
        MesLog("SktIdx[%d] AutoSetResult Fail, %s\r\n", autoIndex, failure.c_str());
        return -1;
    }
    return 0;
}

int CMesInfc::AutoTellICStatus(uint8_t autoIndex, int count, const uint8_t* status)
{
    const int n = count < 0 ? 0 : count > kMesMaxSockets ? kMesMaxSockets : count;
    // Fixed length: site number, count and eight status bytes, the unused ones 0. Site 2 with
    // three sockets of status 1, 2, 0 is sent as 2, 3, 1, 2, 0 and five zeros.
    std::vector<uint8_t> data(10, 0);
    data[0] = autoIndex;
    data[1] = uint8_t(n);
    for (int i = 0; i < n; ++i) data[size_t(2 + i)] = status[i];
    std::string failure;
    if (SendToAutoApp(CHostLinkTcp::kTellICStatus, data, "PD68", failure) != 0) {
        MesLog("SktIdx[%d] AutoTellICStatus Fail, %s\r\n", autoIndex, failure.c_str());
        return -1;
    }
    return 0;
}

void CMesInfc::OnGetSiteEn(CHostLinkTcp& link, const std::vector<uint8_t>& data)
{
    // The answer goes out first, with 1 for an empty body and 0 for the rest.
    link.SendAck(CHostLinkTcp::kGetSiteEn, data.empty() ? 1 : 0);
    if (data.empty()) return;
    MesLog("GetSiteEn Form AutoApp");
    MesLog("Automatic Set Site Enable");
    std::lock_guard<std::mutex> l(m_sitesLock);
    for (size_t k = 0; k < data.size(); ++k)
        for (const MesSiteInfo& s : m_sites)
            if (s.autoIndex == k + 1) MesLog(m_swapSkt ? "SKT Position Swap" : "SKT Position Not Swap");
}

void CMesInfc::OnSetChipEn(CHostLinkTcp& link, const std::vector<uint8_t>& data)
{
    // Acknowledged before the cylinder wait, so the application does not have to wait that long
    // for its answer. The body must be exactly a site number and a chip mask.
    link.SendAck(CHostLinkTcp::kSetChipEn, data.size() == 2 ? 0 : 1);
    if (data.size() != 2) return;
    MesLog("\r\nAutoSetChipEn, SiteIdx=%d, ChipEn=0x%02X, Wait=%dms", data[0], data[1], m_cfg.waitCylinderUp);
    // Slept before the lock is taken, so other users of the site records are not held up by it.
    Sleep(DWORD(m_cfg.waitCylinderUp > 0 ? m_cfg.waitCylinderUp : 0));
    std::lock_guard<std::mutex> l(m_sitesLock);
    for (MesSiteInfo& s : m_sites) {
        if (s.autoIndex != data[0]) continue;
        // Chips cannot change under a running job, so the message is dropped although it was
        // acknowledged.
        if (s.busy) {
            MesLog("\r\nSiteIdx:%d Job is doing ,ignore SetChipEn Msg From Handler", data[0]);
            return;
        }
        s.chipEnable = m_swapSkt ? SwapNibbles(data[1]) : data[1];
        // Set under the same lock as the mask; ApplicationStep reads both together and starts the
        // job on a later pass.
        s.chipReady = true;
        return;
    }
}

void CMesInfc::OnQueryICStatus(CHostLinkTcp& link, const std::vector<uint8_t>& data)
{
    link.SendAck(CHostLinkTcp::kQueryICStatus, data.size() == 1 ? 0 : 1);
    if (data.size() != 1) return;
    MesLog("\r\nAutoQueryICStatus, SiteIdx=%d", data[0]);
    std::lock_guard<std::mutex> l(m_sitesLock);
    for (MesSiteInfo& s : m_sites) {
        if (s.autoIndex != data[0]) continue;
        s.insertionRequested = true;
        s.insertionDone = false;
        // The count tells the first query from the second, which StopInput needs; just a new
        // project start resets it.
        ++s.autoQueryCount;
        m_insertionRequested = 1;
        return;
    }
    // The query was already acknowledged, so an unknown number shows up in the log alone, with the
    // number of each site to compare against the configured map.
    MesLog("AutoQueryICStatus,Can't Find SiteIdxAuto Match With SiteIdx");
    for (const MesSiteInfo& s : m_sites) MesLog("AutoQueryICStatus,SiteAlias[%s],IdxAuto=%d", s.alias.c_str(), s.autoIndex);
}

void CMesInfc::OnDump(const std::vector<uint8_t>& frame)
{
    // Frames that begin with the bytes S and A are marked "SA: "; all others, including those
    // shorter than two bytes, are marked "AS: ".
    std::string text = frame.size() >= 2 && frame[0] == 'S' && frame[1] == 'A' ? "SA: " : "AS: ";
    char b[4];
    for (uint8_t v : frame) {
        std::snprintf(b, sizeof b, "%02X ", v);
        text += b;
    }
    text += "\r\n";
    MesLog("%s", text.c_str());
}

// Passed as an argument and not as the format, so a percent sign in the text is printed as it is.
void CMesInfc::OnLinkLog(const std::string& text) { MesLog("%s", text.c_str()); }

int CMesInfc::MesLoadTaskDataToAutomatic(int taskType, const char* taskData)
{
    // A null pointer becomes an empty text, since building a std::string from null is not allowed.
    const std::string text = taskData ? taskData : "";
    MesLog("LoadTaskDataToAutomatic, TaskType:%d, TaskData:\"%s\"", taskType, text.c_str());
    // A static call that gets the address and port from the settings and takes no part in the
    // m_tcp client lock; its result goes back to the caller unchanged.
    return CHostLinkTcp::LoadTaskData(taskType, text, m_cfg.ipAddr.str(), m_cfg.ipPort,
                                      [this](const std::string& line) { MesLog("%s", line.c_str()); });
}
