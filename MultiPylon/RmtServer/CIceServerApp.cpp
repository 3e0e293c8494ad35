#include "CIceServerApp.h"

#include "common/CLogMsg.h"
#include "common/CQJException.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "devlink/CDlgSiteBase.h"
#include "devlink/SITEINFO.h"
#include "devlink/CmdExchange.h"
#include "project/CProjInfo.h"

#include <Ice/Ice.h>

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>

CIceServerApp::CIceServerApp(CDevMng& devices, CProjInfo& project) : m_devices(devices), m_project(project)
{
    ResetDemoCfg();
    BuildCmdTable();
}

CIceServerApp::~CIceServerApp()
{
    StopProjectThread();
    ResetDemoCfg();
    std::lock_guard<CCriticalSection> l(m_csClient);
    m_clientPrx.reset();
}

void CIceServerApp::BuildCmdTable()
{
    m_cmdTable = {
        {"SiteScanAndConnect", &CIceServerApp::HandleSiteScanAndConnect},
        {"SiteDisconnect", &CIceServerApp::HandleSiteDisconnect},
        {"LoadProject", &CIceServerApp::HandleLoadProject},
        {"GetProjectInfo", &CIceServerApp::HandleGetProjectInfo},
        {"InitSiteEnv", &CIceServerApp::HandleInitSiteEnv},
        {"SetAdapterEn", &CIceServerApp::HandleSetAdapterEn},
        {"GetAdapterEn", &CIceServerApp::HandleGetAdapterEn},
        {"EnableSN", &CIceServerApp::HandleEnableSN},
        {"SetSN", &CIceServerApp::HandleSetSN},
        {"DoJob", &CIceServerApp::HandleDoJob},
        {"DoCustom", &CIceServerApp::HandleDoCustom},
        {"DoCustomInThread", &CIceServerApp::HandleDoCustomInThread},
        {"CreateProject", &CIceServerApp::HandleCreateProject},
        {"CreateProjectByTemplate", &CIceServerApp::HandleCreateProjectByTemplate},
        {"SetProjectParamter", &CIceServerApp::HandleSetProjectParamter},
        {"GetProjectInfoExt", &CIceServerApp::HandleGetProjectInfoExt},
        {"QueryStatus", &CIceServerApp::HandleQueryStatus},
        {"GetSktCounter", &CIceServerApp::HandleGetSktCounter},
        {"GetSktInfoExt", &CIceServerApp::HandleGetSktInfoExt},
        {"GetErrCode", &CIceServerApp::HandleGetErrCode},
        {"GetReportJson", &CIceServerApp::HandleGetReportJson},
        {"SetSNStrategy", &CIceServerApp::HandleSetSNStrategy},
        {"GetVersion", &CIceServerApp::HandleGetVersion},
        {"SetChipVID", &CIceServerApp::HandleSetChipVID},
    };
}

void CIceServerApp::StopProjectThread() { m_projThread.Stop(); }

void CIceServerApp::ReleaseSites() { m_devices.ReleaseAll(); }

CmdResult CIceServerApp::DispatchCmd(const std::string& name, const CmdData& request)
{
    CmdResult reply;
    reply.retCode = 0;
    reply.dataSize = 0;
    // QueryStatus is polled often and stays out of the debugger output.
    if (name != "QueryStatus") DebugPrint("ServerDoCmd=%s\n", name.c_str());
    for (const CmdEntry& entry : m_cmdTable) {
        if (entry.name != name) continue;
        try {
            reply.retCode = (this->*entry.handler)(request, reply);
        } catch (const CQJException&) {
            // A request that ends inside one of its fields.
            reply = CmdResult{rcode::rmt::kEmptyRequest, 0, {}};
            Output("ALL", 2, "Server Command=\"%s\": the request ends inside a field", name.c_str());
        } catch (const std::bad_alloc&) {
            reply = CmdResult{rcode::rmt::kNoMemory, 0, {}};
        } catch (const std::exception& e) {
            reply = CmdResult{rcode::rmt::kFailed, 0, {}};
            Output("ALL", 2, "Server Command=\"%s\" failed: %s", name.c_str(), e.what());
        }
        return reply;
    }
    Output("ALL", 2, "Server Not Support Command=\"%s\" yet", name.c_str());
    reply.retCode = rcode::rmt::kUnknownCommand;
    return reply;
}

int CIceServerApp::LoadRequest(CSerial& stream, const CmdData& request)
{
    stream.Clear();
    if (request.dataSize <= 0) return rcode::rmt::kEmptyRequest;
    // Never more bytes than the record holds, whatever dataSize says.
    if (size_t(request.dataSize) > request.data.size()) return rcode::rmt::kEmptyRequest;
    try {
        stream.SerialInBuff(uint32_t(request.dataSize), request.data.data());
    } catch (const CQJException&) {
        return rcode::rmt::kEmptyRequest;
    } catch (const std::bad_alloc&) {
        return rcode::rmt::kNoMemory;
    }
    return rcode::kOk;
}

int CIceServerApp::StartProjectJob(unsigned message, const char* jobName, const std::function<void()>& store)
{
    // The slot is claimed before anything of the job is stored, so a second
    // project command never changes what a running job reads.
    bool expected = false;
    if (!m_projJobRunning.compare_exchange_strong(expected, true)) {
        Output("ALL", 2, "Work thread for %s create failed", jobName);
        Output("ALL", 2, "%s", "A project job is still running");
        return rcode::rmt::kFailed;
    }
    if (store) store();
    // The worker outlives its job: a job frees the slot as it hands its
    // result to the client, and the client may send the next project command
    // at once, even from inside that callback. The next job then waits in the
    // worker's queue until the callback has returned.
    if (!m_projThread.IsRunning()) {
        m_projThread.m_context = this;
        m_projThread.m_handler = &CIceServerApp::ProjectJobProc;
        if (!m_projThread.Start()) {
            m_projJobRunning = false;
            Output("ALL", 2, "Work thread for %s create failed", jobName);
            Output("ALL", 2, "%s", m_projThread.GetLastErrorText().GetString());
            return rcode::rmt::kFailed;
        }
    }
    if (!m_projThread.Post(message, 0, 0)) {
        m_projJobRunning = false;
        Output("ALL", 2, "Work thread for %s create failed", jobName);
        Output("ALL", 2, "%s", "The job could not be handed to the work thread");
        return rcode::rmt::kFailed;
    }
    return rcode::kOk;
}

void CIceServerApp::EndProjectJob()
{
    m_projJobEnded = true;
    m_projJobRunning = false;
}

int CIceServerApp::ProjectJobProc(const MSG& msg, void* context)
{
    auto* app = static_cast<CIceServerApp*>(context);
    if (!app) return -1;
    app->m_projJobEnded = false;
    try {
        switch (msg.message) {
        case TMSG_ICEINITSITEENV: app->InitSiteEnvJob(); break;
        case TMSG_ICELOADPROJECT: app->LoadProjectJob(); break;
        case TMSG_ICECREATEPROJECT: app->CreateProjectJob(); break;
        case TMSG_ICECREATEPROJBYTEMPLATE: app->CreateProjectByTemplateJob(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        app->Output("ALL", 2, "Project job 0x%X failed: %s", msg.message, e.what());
    }
    // A job that ended without handing over its result still frees the
    // slot; one that did may already have a successor that holds it.
    if (!app->m_projJobEnded) app->m_projJobRunning = false;
    return 0;
}

int CIceServerApp::RealCustomCmd(const CString& devSN, uint32_t tag, uint32_t length, const uint8_t* data)
{
    if (m_nDemo != 0) {
        Output(devSN.GetString(), 2, "Not Support CustomTag=0x%08X In DemoMode", tag);
        return rcode::rmt::kFailed;
    }
    auto site = ConnectedSite(devSN);
    if (!site) return rcode::rmt::kFailed;
    auto link = site->Link();
    if (!link) return rcode::rmt::kFailed;
    return CustomDoCmd(&*link, tag, data, length) == 0 ? rcode::kOk : rcode::rmt::kFailed;
}

std::shared_ptr<SITEINFO> CIceServerApp::ConnectedSite(const CString& devSN)
{
    SiteRef site = m_devices.FindSite(DEVLIST_CONNECTED, devSN);
    if (!site) Output("ALL", 2, "Can't find DevSN=%s in the connected queue", devSN.GetString());
    return site;
}

void CIceServerApp::SetReply(CmdResult& reply, const uint8_t* data, size_t length)
{
    reply.data.assign(data, data + length);
    reply.dataSize = int(length);
}

void CIceServerApp::SetReply(CmdResult& reply, const CSerial& stream)
{
    SetReply(reply, stream.GetData(), stream.GetLength());
}

int CIceServerApp::ShowSiteCtl(uint32_t operation)
{
    SendMainWindow(WM_SERVER_SHOWSITECTL, operation, 0);
    return 1;
}

int CIceServerApp::PrepareSiteStatistic(SITEINFO& site, uint32_t operation)
{
    if (CDlgSiteBase* panel = site.pDlg) panel->SendServerJobMsg(WM_SERVER_PREPARESTAT, operation, 0);
    return 1;
}

int CIceServerApp::UpdateSiteStatistic(SITEINFO& site, uint32_t operation, int result)
{
    if (CDlgSiteBase* panel = site.pDlg) panel->SendServerJobMsg(WM_SERVER_UPDATESTAT, operation, result);
    return 1;
}

void CIceServerApp::SendMainWindow(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (m_windowEn == 0 || !m_pMainWnd || !m_mainWndMsg) return;
    m_mainWndMsg(message, wParam, lParam);
}

// ---------------------------------------------------------------- client

void CIceServerApp::SetClient(std::shared_ptr<RemotePylon::ClientPrx> client)
{
    // The proxy that carries the time limit is made here, once per client,
    // and kept until the client goes: a proxy made for each call would be
    // released by this thread while Ice's thread that ended the call may
    // still hold it.
    std::shared_ptr<RemotePylon::ClientPrx> timed;
    std::lock_guard<CCriticalSection> l(m_csClient);
    if (client) timed = client->ice_invocationTimeout(m_callbackTimeoutMs);
    m_clientPrx = std::move(timed);
}

void CIceServerApp::SetCallbackTimeout(int ms)
{
    std::lock_guard<CCriticalSection> l(m_csClient);
    m_callbackTimeoutMs = ms;
    if (m_clientPrx) m_clientPrx = m_clientPrx->ice_invocationTimeout(ms);
}

bool CIceServerApp::HasClient()
{
    std::lock_guard<CCriticalSection> l(m_csClient);
    return m_clientPrx != nullptr;
}

CmdResult CIceServerApp::ClientDoCmd(const std::string& name, const CmdData& data)
{
    return m_clientPrx->ClientDoCmd(name, data, Ice::noExplicitContext);
}

std::vector<uint8_t> CIceServerApp::Bytes(const CSerial& stream)
{
    const uint8_t* p = stream.GetData();
    return p ? std::vector<uint8_t>(p, p + stream.GetLength()) : std::vector<uint8_t>();
}

bool CIceServerApp::SendToClient(const char* name, const std::vector<uint8_t>& payload, CmdResult* answer)
{
    CmdData data{0, int(payload.size()), payload};
    std::lock_guard<CCriticalSection> l(m_csClient);
    if (!m_clientPrx) return false;
    try {
        CmdResult r = ClientDoCmd(name, data);
        if (answer) *answer = std::move(r);
        return true;
    } catch (...) {
        // A client that is gone, hangs or answers with garbage: the callback
        // ends as if it had been answered. Nothing is logged here: logging
        // would come straight back into this lock.
        return false;
    }
}

CIceServerApp& GIceServerApp()
{
    static CIceServerApp app(GDevMng(), GProjInfo());
    return app;
}
