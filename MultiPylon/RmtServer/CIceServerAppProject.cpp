// The project commands: load a project (a job on the project work thread),
// the project information, the serial-number strategy and the report.
#include "CIceServerApp.h"

#include "common/CLogMsg.h"
#include "common/CQJException.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "site/CReporter.h"

#include <mutex>
#include <new>
#include <string>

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
    // Only the lower-case prefix names the FTP server.
    if (path.str().compare(0, 3, "ftp") == 0) {
        rc = m_project.LoadProjectFromFTP(path);
    } else {
        SendMainWindow(WM_SERVER_CLOSESITECTL, 0, 0);
        m_devices.ResetAllStatistics();
        rc = m_project.LoadProjectFile(path);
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
    if (m_project.m_strProjName.IsEmpty()) {
        m_project.PrintLog(2, "Project not open yet, Please load project first");
        rc = rcode::rmt::kFailed;
    } else {
        rc = m_project.GetProjectInfoForServer(out);
    }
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
    const int rc = m_project.GetProjectInfoExtForServer(out);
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
