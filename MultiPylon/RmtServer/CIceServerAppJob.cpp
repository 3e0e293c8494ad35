// Remote jobs and custom commands: DoJob checks the operation against the
// loaded project and hands it to the site's job thread, which runs it like
// an operator's start and reports the sockets through three callbacks;
// DoCustom and DoCustomInThread send custom tags to a site.
#include "CIceServerApp.h"
#include "CRemoteJobHost.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"
#include "devlink/AdapterEnable.h"
#include "devlink/CDevMng.h"
#include "devlink/CPylonDev.h"
#include "devlink/CmdExchange.h"
#include "devlink/JobEvents.h"
#include "devlink/SiteInfoReader.h"
#include "devlink/SiteTags.h"
#include "project/CProjInfo.h"
#include "site/CReporter.h"
#include "site/CSiteJob.h"

#include <shared_mutex>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t kOpBlankCheck = 53;
constexpr uint32_t kOpInsertionCheck = 57;
constexpr uint32_t kOpSecure = 63;
constexpr uint32_t kOpErase = 65;
constexpr uint32_t kOpProgram = 66;
constexpr uint32_t kOpVerify = 67;
constexpr uint32_t kTagAdpCounter = 0x20000401;
constexpr uint32_t kTagAdpCounterBlocks = 0x20000403;
constexpr uint32_t kTagAdpSerials = 0x20000501;

// The sockets a job counted, from its remote status bits (two per socket:
// 2 passed, 3 failed), once per job, into the site record's codes (which
// GetErrCode and SetJobResultExt_Json give) and the report model alike: its
// failures count under the programmer's codes (codes), else under the
// job's code.
void ReportCountedSockets(CPylonDev* link, SITEINFO& site, uint32_t bits, int32_t code,
                          const SktCodeReport* codes = nullptr)
{
    uint32_t passMask = 0, failMask = 0;
    for (int i = 0; i < kMaxSiteSockets; ++i) {
        const uint32_t c = (bits >> (2 * i)) & 3;
        if (c == 2) passMask |= 1u << i;
        else if (c == 3) failMask |= 1u << i;
    }
    ReportJobVerdicts(link ? link->ReportPort() : nullptr, site, passMask, failMask, code, codes);
}

// A custom command handed to a site's custom-command thread; the thread
// frees it after the command.
struct CustomJob {
    CIceServerApp* app = nullptr;
    CString devSN;
    uint32_t tag = 0;
    std::vector<uint8_t> data;
};
} // namespace

const char* CIceServerApp::JobName(uint32_t code)
{
    switch (code) {
    case kOpBlankCheck: return "BlankCheck";
    case kOpInsertionCheck: return "InsertionCheck";
    case kOpSecure: return "Secure";
    case kOpErase: return "Erase";
    case kOpProgram: return "Program";
    case kOpVerify: return "Verify";
    default: return "";
    }
}

int CIceServerApp::CheckJobCommand(const CString& name)
{
    // The command is checked on the Ice thread against the loaded project:
    // a load under way finishes first, and none starts during the check.
    std::shared_lock<CProjUseLock> use(m_project.m_useLock);
    const std::string& n = name.str();
    int code = 0;
    if (n == "Program") code = kOpProgram;
    else if (n == "Verify") code = kOpVerify;
    else if (n == "Erase") code = kOpErase;
    else if (n == "BlankCheck") code = kOpBlankCheck;
    else if (n == "Secure") code = kOpSecure;
    else if (n == "InsertionCheck") return kOpInsertionCheck;   // the programmer decides
    else if (n != "AutoStart") return 0;
    // Without a project there is nothing to run, whatever the command: say
    // so rather than that the project does not support it. Virtual sites
    // run without one.
    if (m_nDemo == 0 && !m_project.IsLoaded()) {
        Output("ALL", 2, "Can't Do Command:%s, No project is loaded, Please load project first!", name.GetString());
        return 0;
    }
    if (n == "AutoStart") {
        code = m_project.GetFactoryModeOperation();
        if (code == -2) {
            code = m_project.GetFuncModeOperation();
            if (code == -2) {
                Output("ALL", 2, "The project must be created with factory mode enabled or created by MES interface");
                Output("ALL", 2, "Execute Program function for default");
                code = kOpProgram;
            } else if (code == -1) {
                Output("ALL", 2, "Can't fix the command to be executed in the project created by MES interface");
                return 0;
            }
        } else if (code == -1) {
            Output("ALL", 2, "Can't fix the command to be executed in the project under factory mode");
            return 0;
        }
    }
    // Virtual sites run without a project: there is no chip to ask.
    if (m_nDemo != 0 && !m_project.IsLoaded()) return code;
    if (m_project.CheckOperationSupport(code) != 0) {
        Output("ALL", 2, "Project Not Support Command:%s", name.GetString());
        return 0;
    }
    return code;
}

int CIceServerApp::HandleDoJob(const CmdData& request, CmdResult&)
{
    CSerial in;
    in.SetCharSet(m_nCharCode);
    int rc = LoadRequest(in, request);
    if (rc != rcode::kOk) return rc;
    CString devSN, name;
    in >> devSN >> name;
    const int code = CheckJobCommand(name);
    DebugPrint("Handle Do Job DevSN=%s,strCmd=%s\n", devSN.GetString(), name.GetString());
    if (code == 0) {
        Output("ALL", 2, "Can't Support Job Command=%s\r\n", name.GetString());
        return rcode::rmt::kFailed;
    }
    return DoJobOnDevice(devSN, uint32_t(code));
}

int CIceServerApp::DoJobOnDevice(const CString& devSN, uint32_t code)
{
    if (m_nDemo != 0) return DemoDoJob(devSN, code);
    SiteRef site = ConnectedSite(devSN);
    if (!site) return rcode::rmt::kFailed;
    // A previous job of the site is waited for by the start; the context is
    // set only once the thread is ours.
    if (!site->jobThread.Start()) {
        Output("ALL", 2, "Work thread for %s create failed", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    site->jobThread.m_context = site.get();
    site->jobThread.m_handler = &CIceServerApp::RunJobThread;
    if (!site->jobThread.Post(TMSG_ICEDOJOB, code, reinterpret_cast<LPARAM>(this))) {
        Output("ALL", 2, "Work thread for %s create failed", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    return rcode::kOk;
}

int CIceServerApp::RunJobThread(const MSG& msg, void* context)
{
    auto* app = reinterpret_cast<CIceServerApp*>(msg.lParam);
    if (!app) return -1;
    if (msg.message == TMSG_ICEDOJOB) {
        if (!context) app->Output("ALL", 2, "Do Job Thread Normal: Parameter Invalid");
        else app->RunSiteJob(*static_cast<SITEINFO*>(context), uint32_t(msg.wParam));
    } else if (msg.message == TMSG_ICEDOJOBDEMO) {
        app->RunDemoJob(static_cast<VirtualSite*>(context), uint32_t(msg.wParam));
    }
    return -1;
}

void CIceServerApp::SendJobResults(const CString& devSN, const char* name, uint32_t count, uint32_t bits,
                                   uint32_t pass, uint32_t fail)
{
    SetJobResult(count, devSN, name, bits);
    SetJobResultExt(count, devSN, name, bits, pass, fail);
    SetJobResultExt_Json(count, devSN, name, bits, pass, fail);
}

void CIceServerApp::RunSiteJob(SITEINFO& site, uint32_t code)
{
    // The job reads the project it started with; a LoadProject sent
    // meanwhile waits for it.
    std::shared_lock<CProjUseLock> use(m_project.m_useLock);
    const CString devSN = site.strSN;
    const LinkRef held = site.Link();
    CPylonDev* link = held.get();
    uint32_t bits = 0, count = 0, pass = 0, fail = 0;

    if (site.dwProjDownloaded != 1) {
        Output("ALL", 2, "%s[%s] Init Failed, Can't Be Controlled To Do The Command", devSN.GetString(),
               site.strAlias.GetString());
        m_devices.PrintLog(2, "%s[%s] Init Failed, Can't Be Controlled To Do The Command", devSN.GetString(),
                           site.strAlias.GetString());
        Output("ALL", 2, "Return ALL Error Directly");
        m_devices.PrintLog(2, "Return ALL Error Directly");
        if (!link) return;
        SummarizeSocketResults(link, &bits, code, &count, &pass, &fail);
        ReportCountedSockets(link, site, bits, rcode::rmt::kSiteNotSetUp);
        SendJobResults(devSN, JobName(code), count, bits, pass, fail);
        return;
    }

    if (code == kOpInsertionCheck) {
        if (!link) return;
        const char* name = "InsertionCheck";
        site.SetCurOp(code);
        const int r = DoCmd(code, link, nullptr, 0, nullptr);
        if (r == 0) Output(devSN.GetString(), 0, "%s pass", name);
        else Output(devSN.GetString(), 2, "%s failed", name);
        CommitSecureResult(link, code, &count, &bits, &pass, &fail);
        SendJobResults(devSN, name, count, bits, pass, fail);
        return;
    }

    const char* name = JobName(code);
    ShowSiteCtl(code);
    if (!link) return;
    // A panel reads the operation between jobs and its start sets it too,
    // on its own thread while this one waits: written here only when it
    // changes.
    if (site.CurOp() != code) site.SetCurOp(code);
    PrepareSiteStatistic(site, code);

    if (m_devices.m_cfg.ReportAutoSave != 0) {
        CReporter::GetInstance().UpdateBottomBoard(devSN, CReporter::BottomBoardOf(site));
        const uint32_t tag = CheckFirmwareVersion(link, "V0.75") ? kTagAdpCounterBlocks : kTagAdpCounter;
        CustomDoCmd(link, tag, nullptr, 0);
        CustomDoCmd(link, kTagAdpSerials, nullptr, 0);
    }

    Output(devSN.GetString(), 0, "WaitAdpNotifyConfirm,Cmd=%s", name);
    if (WaitAdpNotifyConfirm() == 1) {
        DebugPrint("GIceServerApp.WaitAdpNotifyConfirm()---APP");
        return;
    }

    // The serial numbers of the sockets come and go back the way a panel's
    // job takes and commits them, here on the site's job thread; the job's
    // lines go to the client.
    CRemoteJobHost host(*this, devSN);
    CSiteJob job(host, m_devices, m_project);
    job.SetSite(&site);
    int r = job.FetchSNForRemoteJob(code);
    // The code the failed sockets count under where the programmer sent
    // none, whether the job's command went out, and whether the sockets count.
    int32_t failure = r;
    bool sent = false, counted = true;
    SktCodeReport codes;
    if (r != rcode::kOk) {
        SummarizeSocketResults(link, &bits, code, &count, &pass, &fail);
        if (r > 0) failure = rcode::rmt::kFailed;
        m_devices.PrintLog(2, "SetMultiSNForRemoteCtrl Failed, Set All SKT Error");
        r = rcode::rmt::kFailed;
    } else {
        // Results of an earlier job never count for this one.
        site.ClearSktResults();
        PushCmdEvent(link, nullptr, code, true);
        // A job the site counts has the report count each of its sockets
        // once, as the site does, with the programmer's code for a failure
        // where it sent one; any other command's codes go to the report as
        // the link hands them over.
        counted = GetOpIndex(code) >= 0;
        r = counted ? DoJobCmd(code, link, codes) : DoCmd(code, link, nullptr, 0, nullptr);
        sent = r != rcode::link::kDetached;
        failure = r;
        if (r == 0) Output(devSN.GetString(), 0, "%s pass", name);
        else Output(devSN.GetString(), 2, "%s failed", name);
        CommitSecureResult(link, code, &count, &bits, &pass, &fail);
    }
    // A command that never went out because the programmer is gone (lost
    // before the job, with the adapter questions or with the serial
    // numbers) fails the chips as lost with their programmer, as a panel's
    // job does, not under the code of the step that found it gone.
    if (!sent && site.IsLinkLost()) failure = rcode::link::kReceiveFailed;
    if (counted) ReportCountedSockets(link, site, bits, failure, &codes);
    job.UpdateSNAfterRemoteJob();
    UpdateSiteStatistic(site, code, r);
    SendJobResults(devSN, name, count, bits, pass, fail);
}

int CIceServerApp::WaitAdpNotifyConfirm()
{
    Output("ALL", 1, "WaitAdpNotifyConfirm");
    if (m_windowEn == 0 || m_devices.m_cfg.NotifyEn == 0) return 0;
    Output("ALL", 1, "WaitAdpNotifyConfirm=====1");
    while (m_devices.GetAdpNotifyPass() != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_adpNotifyPollMs.load()));
    const uint32_t exiting = m_devices.GetAppExiting();
    Output("ALL", 1, "GDevMng.IsAdpNotifyPass Exit=%d", int(exiting));
    Output("ALL", 1, "WaitAdpNotifyConfirm=====2");
    return exiting != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- custom

int CIceServerApp::ReadCustomRequest(const CmdData& request, CSerial& in, CString& devSN, uint32_t& tag,
                                     uint32_t& length)
{
    const int rc = ReadSiteRequest(request, in, devSN);
    if (rc != rcode::kOk) return rc;
    in >> tag >> length;
    if (length != in.GetLength()) {
        Output(devSN.GetString(), 2, "CustomTag=0x%08X Parameter Fail", tag);
        return rcode::rmt::kFailed;
    }
    return rcode::kOk;
}

int CIceServerApp::HandleDoCustom(const CmdData& request, CmdResult&)
{
    CSerial in;
    CString devSN;
    uint32_t tag = 0, length = 0;
    int rc = ReadCustomRequest(request, in, devSN, tag, length);
    if (rc != rcode::kOk) return rc;
    rc = DemoCustomFilter(devSN, tag);
    if (rc != 1) return rc;
    return RealCustomCmd(devSN, tag, length, length ? in.GetData() : nullptr);
}

int CIceServerApp::HandleDoCustomInThread(const CmdData& request, CmdResult&)
{
    CSerial in;
    CString devSN;
    uint32_t tag = 0, length = 0;
    int rc = ReadCustomRequest(request, in, devSN, tag, length);
    if (rc != rcode::kOk) return rc;
    rc = DemoCustomFilter(devSN, tag);
    if (rc != 1) return rc;
    // A command that could not be posted is not reported as started.
    return PostCustomJob(devSN, tag, length, length ? in.GetData() : nullptr);
}

int CIceServerApp::PostCustomJob(const CString& devSN, uint32_t tag, uint32_t length, const uint8_t* data)
{
    SiteRef site;
    const SiteList connected = m_devices.SnapshotSites(DEVLIST_CONNECTED);
    for (auto it = connected.rbegin(); it != connected.rend(); ++it) {
        if (*it && (*it)->strSN == devSN) {
            site = *it;
            break;
        }
    }
    if (!site) {
        Output("ALL", 2, "Can't find DevSN=%s in the connected queue", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    if (!site->customThread.Start()) {
        Output("ALL", 2, "CustomInWorkThread::Work thread for %s create failed", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    site->customThread.m_context = site.get();
    site->customThread.m_handler = &CIceServerApp::CustomJobProc;
    std::unique_ptr<CustomJob> job;
    if (length != 0 && data) {
        job.reset(new (std::nothrow) CustomJob);
        if (job) {
            job->app = this;
            job->devSN = devSN;
            job->tag = tag;
            job->data.assign(data, data + length);
        }
    }
    if (!job) {
        Output("ALL", 2, "allocate fail");
        site->customThread.Post(WM_QUIT, 0, 0);
        return rcode::rmt::kFailed;
    }
    if (site->customThread.GetThreadId() == 0 ||
        !site->customThread.Post(TMSG_ICEDOCUSTOMINTHREAD, reinterpret_cast<WPARAM>(job.get()), 0)) {
        Output("ALL", 2, "Post thread msg failed, TMSG_ICEDOCUSTOMINTHREAD");
        return rcode::rmt::kFailed;
    }
    job.release();
    return rcode::kOk;
}

int CIceServerApp::CustomJobProc(const MSG& msg, void* context)
{
    std::unique_ptr<CustomJob> job(reinterpret_cast<CustomJob*>(msg.wParam));
    if (msg.message != TMSG_ICEDOCUSTOMINTHREAD || !job) return -1;
    if (!context) {
        job->app->Output("ALL", 2, "Do Custom Thread Normal: Parameter Invalid");
        return -1;
    }
    job->app->RealCustomCmd(job->devSN, job->tag, uint32_t(job->data.size()), job->data.data());
    return -1;
}
