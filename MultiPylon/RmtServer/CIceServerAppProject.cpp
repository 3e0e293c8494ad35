// The project commands: load or create a project (jobs on the project work
// thread), the creation parameters, the project information, the
// serial-number strategy and the report.
#include "CIceServerApp.h"

#include "common/CLogMsg.h"
#include "common/PathText.h"
#include "common/CQJException.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "project/CMCardMaker.h"
#include "project/CProjInfo.h"
#include "project/CreateProjParam.h"
#include "project/TemplateCreate.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "site/CMCardSites.h"
#include "site/CReporter.h"

#include <mutex>
#include <new>
#include <string>

std::unique_lock<CCriticalSection> CIceServerApp::LockProjectOrRefuse(const char* command)
{
    std::unique_lock<CCriticalSection> l(m_csProject, std::try_to_lock);
    if (!l.owns_lock()) {
        Output("ALL", 2, "%s refused", command);
        Output("ALL", 2, "%s", "A project job is still running");
    }
    return l;
}

int CIceServerApp::HandleLoadProject(const CmdData& request, CmdResult&)
{
    CSerial in;
    in.SetCharSet(m_nCharCode);
    if (LoadRequest(in, request) != rcode::kOk) return rcode::rmt::kEmptyRequest;
    CString path;
    in >> path;
    return StartProjectJob(TMSG_ICELOADPROJECT, "LoadProject", [&] { m_strProjPath = path; });
}

int CIceServerApp::LoadProjectJob()
{
    const CString path = m_strProjPath;
    int rc;
    // A load that throws still ends with its result: the client waits for
    // SetLoadResult before its next project command.
    try {
        // Only the lower-case prefix names the FTP server.
        if (path.str().compare(0, 3, "ftp") == 0) {
            std::lock_guard<CCriticalSection> l(m_csProject);
            rc = m_project.LoadProjectFromFTP(path);
        } else {
            SendMainWindow(WM_SERVER_CLOSESITECTL, 0, 0);
            m_devices.ResetAllStatistics();
            std::lock_guard<CCriticalSection> l(m_csProject);
            rc = m_project.LoadProjectFile(path);
        }
    } catch (const std::exception& e) {
        Output("ALL", 2, "LoadProject failed: %s", e.what());
        rc = rcode::rmt::kFailed;
    }
    SendMainWindow(WM_SERVER_REFRESHPROJBAR, 0, 0);
    EndProjectJob();
    SetLoadResult("ALL", rc);
    return rc;
}

int CIceServerApp::HandleGetProjectInfo(const CmdData&, CmdResult& reply)
{
    CSerial out;
    out.SetCharSet(m_nCharCode);
    int rc;
    std::unique_lock<CCriticalSection> l = LockProjectOrRefuse("GetProjectInfo");
    if (!l.owns_lock()) return rcode::rmt::kFailed;
    if (m_project.m_strProjName.IsEmpty()) {
        m_project.PrintLog(2, "Project not open yet, Please load project first");
        rc = rcode::rmt::kFailed;
    } else {
        rc = m_project.GetProjectInfoForServer(out);
    }
    l.unlock();
    if (rc != rcode::kOk) {
        Output("ALL", 2, "GetProjectInfo Execute Failed, Ret=%d", rc);
        return rc;
    }
    SetReply(reply, out);
    return rcode::kOk;
}

int CIceServerApp::HandleGetProjectInfoExt(const CmdData&, CmdResult& reply)
{
    Output("ALL", 2, "Server Handle Command=GetProjectInofExt");
    CSerial out;
    out.SetCharSet(m_nCharCode);
    int rc;
    {
        std::unique_lock<CCriticalSection> l = LockProjectOrRefuse("GetProjectInfoExt");
        if (!l.owns_lock()) return rcode::rmt::kFailed;
        rc = m_project.GetProjectInfoExtForServer(out);
    }
    if (rc != rcode::kOk) {
        Output("ALL", 2, "GetProjectInfoExt Execute Failed, Ret=%d", rc);
        return rc;
    }
    SetReply(reply, out);
    return rcode::kOk;
}

int CIceServerApp::HandleSetSNStrategy(const CmdData& request, CmdResult&)
{
    try {
        CSerial in;
        in.SetCharSet(m_nCharCode);
        if (LoadRequest(in, request) != rcode::kOk) return rcode::rmt::kFailed;
        CString text;
        in >> text;
        std::unique_lock<CCriticalSection> l = LockProjectOrRefuse("SetSNStrategy");
        if (!l.owns_lock()) return rcode::rmt::kFailed;
        CMultiChipSN* sn = ProjectSNHost(m_project);
        if (!sn) return rcode::rmt::kFailed;
        return sn->LoadSNCfgFileForRemoteCtrl(text);
    } catch (...) {
        Output("ALL", 2, "HandleSetSNStrategy Catch An Exception");
        return rcode::rmt::kFailed;
    }
}

int CIceServerApp::HandleGetReportJson(const CmdData&, CmdResult& reply)
{
    std::string text;
    CReporter::GetInstance().GetReportJson(text);
    // The text and its NUL, as they are: no character-set conversion.
    reply.data.reserve(text.size() + 1);
    reply.data.assign(text.begin(), text.end());
    reply.data.push_back(0);
    reply.dataSize = int(reply.data.size());
    return rcode::kOk;
}

// ---------------------------------------------------------------- creation
//
// A project is built in an object of its own: the loaded project, which the
// sites' jobs and the project commands read, is never touched by a build.
// The creation properties that SetProjectParamter collected on the loaded
// project move into the build and are used up by it, whatever its result.

// A text field of a request: false when the request has ended before it
// (a stream hands out an empty text there instead of failing).
static bool ReadText(CSerial& in, CString& text)
{
    if (in.GetLength() == 0) return false;
    in >> text;
    return true;
}

int CIceServerApp::HandleSetProjectParamter(const CmdData& request, CmdResult&)
{
    Output("ALL", 2, "Server Handle Command=SetProjectParamter");
    CSerial in;
    in.SetCharSet(m_nCharCode);
    const int rc = LoadRequest(in, request);
    if (rc != rcode::kOk) return rc;
    CString group, text;
    if (!ReadText(in, group) || !ReadText(in, text)) return rcode::rmt::kEmptyRequest;
    std::unique_lock<CCriticalSection> loaded = LockProjectOrRefuse("SetProjectParamter");
    if (!loaded.owns_lock()) return rcode::rmt::kFailed;
    std::lock_guard<CCriticalSection> l(m_csCreateProps);
    return SetProjectParaText(m_project, group, text);
}

int CIceServerApp::HandleCreateProject(const CmdData& request, CmdResult&)
{
    Output("ALL", 2, "Server Handle Command=CreateProject");
    return StartCreateJob(request, TMSG_ICECREATEPROJECT, "CreateProject");
}

int CIceServerApp::HandleCreateProjectByTemplate(const CmdData& request, CmdResult&)
{
    Output("ALL", 2, "Server Handle Command=CreateProjectByTemplate");
    return StartCreateJob(request, TMSG_ICECREATEPROJBYTEMPLATE, "CreateProjectByTemplate");
}

int CIceServerApp::StartCreateJob(const CmdData& request, unsigned message, const char* jobName)
{
    CSerial in;
    in.SetCharSet(m_nCharCode);
    const int rc = LoadRequest(in, request);
    if (rc != rcode::kOk) return rc;
    return StartProjectJob(message, jobName, [&] {
        m_projReq = std::move(in);
        m_projReq.SetCharSet(m_nCharCode);
    });
}

void CIceServerApp::TakeCreationProperties(CProjInfo& build)
{
    std::lock_guard<CCriticalSection> l(m_csCreateProps);
    build.m_creationProps.splice(build.m_creationProps.end(), m_project.m_creationProps);
}

int CIceServerApp::CreateProjectJob()
{
    CProjInfo build;
    TakeCreationProperties(build);
    int rc = rcode::rmt::kEmptyRequest;
    if (m_projReq.GetLength() != 0) {
        try {
            rc = CreateProjectFromRequest(build);
        } catch (const CQJException&) {
            rc = rcode::rmt::kEmptyRequest;
        }
    }
    // Whatever the build left unused applies to no later build.
    build.ClearCreationProperties();
    m_projReq.Clear();
    EndProjectJob();
    SetCreateProjResult("ALL", rc);
    return rc;
}

int CIceServerApp::CreateProjectFromRequest(CProjInfo& build)
{
    CreateProjParam param;
    CString path, chipText;
    uint32_t quantity = 0;
    uint32_t mode = 0;
    if (!ReadText(m_projReq, path) || !ReadText(m_projReq, chipText) || !ReadText(m_projReq, param.TargetFile))
        return rcode::rmt::kEmptyRequest;
    // The quantity belongs to the request's layout; a project file has no
    // place for it.
    m_projReq >> quantity >> mode;
    param.FunctionMode = int32_t(mode);
    // "{chip}{adapter}": the names are read as the local code page has them.
    CSerial names;
    if (ExtractBracedText(chipText, names) == 0) return rcode::rmt::kEmptyRequest;
    if (!ReadText(names, param.ChipName) || !ReadText(names, param.Adapter)) return rcode::rmt::kEmptyRequest;

    int emmc = 0;
    if (param.IsEMMCChip(emmc) == rcode::kOk && emmc == 1) {
        // An eMMC project is made from the image of a master card, which a
        // connected site makes from the request's file first.
        CMCardSites sites(m_devices);
        // The builder's progress is the device manager's: the window's bar
        // and, in server mode, the client's SetProgress.
        sites.SetProgressSink([this](uint32_t current, uint32_t total) { m_devices.SetProgress(current, total); });
        return AutoCreateeMMCProject(build, sites, path, param);
    }
    return param.BuildProject(build, path);
}

int CIceServerApp::CreateProjectByTemplateJob()
{
    CProjInfo build;
    TakeCreationProperties(build);
    int rc = rcode::rmt::kEmptyRequest;
    if (m_projReq.GetLength() != 0) {
        try {
            CString path, templateText;
            if (ReadText(m_projReq, path) && ReadText(m_projReq, templateText))
                rc = BuildProjectByTemplate(build, path, templateText);
        } catch (const CQJException&) {
            rc = rcode::rmt::kEmptyRequest;
        }
    }
    build.ClearCreationProperties();
    m_projReq.Clear();
    EndProjectJob();
    SetCreateProjResult("ALL", rc);
    return rc;
}
